#!/usr/bin/env bash
# Ending the program while hand-offs are still queued, on a real X server:
# every file of a 全选 handed to Thunder just before the close box reaches
# aria2 through the shipped component and downloads, the program ends with
# status 0 once they have, and a start during that time opens a working
# copy of its own. The bundled site serves on the built-in address, in a
# network of the test's own where nothing else listens there (elsewhere on
# a free port named in MOCHUAN_SITE_BASE), while either copy or a download
# uses it; no copy ending stops it, and it ends by itself after the last.
#
# The Thunder component in the data home is the shipped one behind a short
# pause per call, so the queue is still long when the window closes.
#
#   exit.sh BIN_DIR ARTIFACT_DIR
#
# Exit status 77 means no X server could be started here (skipped).
set -uo pipefail

BIN=${1:?bin folder}
ART=${2:?artifact folder}

builtin=$(sed -n 's/^MOCHUAN_SITE_BASE:STRING=//p' "$BIN/../CMakeCache.txt" 2>/dev/null)
if [[ -z ${MOCHUAN_EXIT_OWN_NETWORK:-} && $builtin =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] &&
    unshare -rn true 2>/dev/null && command -v ip >/dev/null; then
    exec unshare -rn bash -c 'ip link set lo up && exec "$@"' exit \
        env MOCHUAN_EXIT_OWN_NETWORK=${BASH_REMATCH[1]} bash "$0" "$@"
fi
mkdir -p "$ART"
rm -f "$ART"/*.png

unset QT_QPA_PLATFORM
source "$(dirname "$0")/../../scripts/x-stage.sh"
make_program_home exit
CALLS=$WORK/calls.log
SITE_LOG=$WORK/site.log
pids=()

cleanup() {
    stop_download_window
    read -r _ _ aria2 <"$XDG_DATA_HOME/墨川手机视频/aria2/rpc" 2>/dev/null && kill "$aria2" 2>/dev/null
    for pid in "${pids[@]}" "${STAGE_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

step() { echo "exit: $*"; }
fail() {
    echo "exit: FAILED: $*" >&2
    shot failure
    for log in program second; do
        if [[ -s $WORK/$log.log ]]; then
            echo "exit: the $log copy's output:" >&2
            tail -n 40 "$WORK/$log.log" >&2
        fi
    done
    exit 1
}
shot() { import -window root "$ART/$1.png" 2>/dev/null || true; }

for tool in Xvfb xdotool wmctrl import trayer openbox iconv curl aria2c; do
    command -v "$tool" >/dev/null || { echo "exit: skipped: $tool is not installed"; exit 77; }
done
if ! start_x_stage 170 190; then
    echo "exit: skipped: no X server could be started"
    exit 77
fi
step "X server on $DISPLAY"

mkdir -p "$COMPONENTS"
cat >"$COMPONENTS/ThunderAgent.Agent" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$CALLS"
sleep 0.15
exec "$BIN/components/ThunderAgent.Agent" "\$@"
EOF
chmod +x "$COMPONENTS/ThunderAgent.Agent"

# Started as ./run.sh starts it: it serves while used, then ends by itself.
unset MOCHUAN_SITE_BASE MOCHUAN_UPDATE_PAGE_ADDRESS
"$BIN/mochuan-site" --port "${MOCHUAN_EXIT_OWN_NETWORK:-0}" --while-used --delay-ms 5 --log "$SITE_LOG" \
    >"$WORK/site.out" 2>&1 &
SITE=$!
pids+=($SITE)
wait_for 20 grep -q "ready on" "$WORK/site.out" || fail "the bundled site did not start"
SITE_BASE=$(sed -n 's|.*ready on \(http://[^ ]*\).*|\1|p' "$WORK/site.out")
if [[ -n ${MOCHUAN_EXIT_OWN_NETWORK:-} ]]; then
    step "the bundled site on the built-in address $SITE_BASE, in a network of the test's own"
else
    export MOCHUAN_SITE_BASE=$SITE_BASE
fi

"$BIN/mochuan-video" >"$WORK/program.log" 2>&1 &
PROGRAM=$!
pids+=($PROGRAM)

MAIN_NAME='^墨川手机视频下载$'
wait_for 60 visible_named "$MAIN_NAME" || fail "the main window did not appear"
MAIN=$(visible_named "$MAIN_NAME" | head -1)
wait_for 60 has_keys "$DATA/电影.ini" P1 20 || fail "start-up did not list 电影"
# The busy animation's place stands still once a list is loaded.
list_loaded() { window_still "$MAIN" 32x32+369+188; }
wait_for 30 list_loaded || fail "the list of 电影 did not finish loading"

# 电视剧, whose titles have many episodes. The program gets the click, the
# keys and the double-click in this order from the X server.
xdotool mousemove --window "$MAIN" 40 15 click 1
xdotool key --window "$MAIN" Home Down Down Down Down Down
xdotool mousemove --window "$MAIN" 70 340 click --repeat 2 --delay 60 1
wait_for 60 has_keys "$DATA/电视剧.ini" P1 20 || fail "double-clicking 电视剧 did not list it"
wait_for 30 list_loaded || fail "the list of 电视剧 did not finish loading"
TITLE=$(first_key "$DATA/电视剧.ini" P1)
xdotool mousemove --window "$MAIN" 203 60 click 1
wait_for 20 visible_named "^${TITLE}\$" || fail "the detail window of '$TITLE' did not open"
DETAIL=$(visible_named "^${TITLE}\$" | head -1)
wait_for 20 grep -q "GET /pic/big/" "$SITE_LOG" || fail "the detail window did not fetch its poster"
wait_for 10 window_still "$DETAIL"
for y in 281 341 401; do
    xdotool mousemove --window "$DETAIL" 214 "$y" click 1
    wait_for 3 has_two_windows_named "^${TITLE}\$" && break
done
has_two_windows_named "^${TITLE}\$" || fail "no format button opened the address window"
ADDRESS=$(visible_named "^${TITLE}\$" | grep -v "^$DETAIL\$" | head -1)
wait_for 20 grep -q "GET /down/" "$SITE_LOG" || fail "the address window did not fetch its page"
page=$(grep -o 'GET /down/[^ ]*' "$SITE_LOG" | tail -1 | cut -c5-)
files=$(curl -s --noproxy '*' "$SITE_BASE$page" | grep -o "$SITE_BASE/file/[^\"' <]*" | sort -u | wc -l)
((files >= 5)) || fail "'$TITLE' has $files files on $page; the exit needs a longer queue"
first_row_listed() { area_drawn "$ADDRESS" 240x10+30+45 && window_still "$ADDRESS"; }
wait_for 20 first_row_listed || fail "the address window listed no files"
step "the address window of '$TITLE' lists $files files"

# --- 全选, 迅雷下载, and every close box at once ---------------------------------

save_look "$ADDRESS" "$WORK/address-listed.png"
xdotool mousemove --window "$ADDRESS" 16 238 click 1   # 全选
wait_for 10 window_changed_from "$ADDRESS" "$WORK/address-listed.png" || fail "全选 ticked nothing"
xdotool mousemove --window "$ADDRESS" 110 238 click 1  # 迅雷下载
# The address window is modal: it and the detail window go first.
wmctrl -i -c "$ADDRESS"
# A sanitizer build on a busy machine may take seconds to answer the close
# box while the first files are handed over and the download window starts.
wait_for 20 bash -c "(( \$(xdotool search --onlyvisible --name '^${TITLE}\$' | wc -l) < 2 ))" || fail "the address window did not close"
wmctrl -i -c "$DETAIL"
wmctrl -i -c "$MAIN"
wait_for 10 bash -c "! xdotool search --onlyvisible --name '$MAIN_NAME'" || fail "the close box did not close the main window"
queued_at_close=$(($(grep -c '^AddTask' "$CALLS" 2>/dev/null || echo 0)))
kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended before its queued hand-offs were made"
step "the main window closed with $queued_at_close of $files files handed over"

# A start now is a copy of its own, with a window of its own.
"$BIN/mochuan-video" >"$WORK/second.log" 2>&1 &
SECOND=$!
pids+=($SECOND)
wait_for 30 visible_named "$MAIN_NAME" || fail "a start while the first copy finished its hand-offs showed no window"
shot exit-second-start
step "a start during the exit opened its own main window"

started=$SECONDS
wait_for 120 has_ended "$PROGRAM" || fail "the program did not end within 120 s of the close box"
wait "$PROGRAM"
status=$?
((status == 0)) || fail "the program ended with status $status"
adds=$(grep -c '^AddTask thunder://' "$CALLS")
commits=$(grep -c '^CommitTasks$' "$CALLS")
((adds == files && commits == files)) || fail "Thunder got $adds AddTask and $commits CommitTasks for $files files"
step "the program ended with status 0 after $((SECONDS - started)) s; all $files files were handed over"
curl -s --noproxy '*' -o /dev/null "$SITE_BASE/" || fail "the first copy's end took the site away from the second"
step "the site still serves the second copy"

folder="$DOWNLOADS/墨川手机视频/$TITLE"
complete() { (($(find "$folder" -type f ! -name '*.aria2' | wc -l) == files)) && ! compgen -G "$folder/*.aria2" >/dev/null; }
wait_for 60 complete || fail "$(find "$folder" -type f 2>/dev/null | wc -l) files in '$folder', expected $files complete"
step "all $files files downloaded"

# Nothing left to download and the download window closed: aria2 ends, and
# so does the window's process, within a minute.
read -r _ _ aria2 <"$XDG_DATA_HOME/墨川手机视频/aria2/rpc"
for w in $(xdotool search --onlyvisible --name '^下载任务$' 2>/dev/null); do wmctrl -i -c "$w"; done
wait_for 60 bash -c "! kill -0 $aria2 2>/dev/null || grep -q '^State:.*Z' /proc/$aria2/status" ||
    fail "aria2 still runs a minute after the last download and the window closed"
step "aria2 ended once nothing was left and the download window was closed"

wmctrl -i -c "$(visible_named "$MAIN_NAME" | head -1)"
wait_for 20 has_ended "$SECOND" || fail "the second copy did not end on its close box"
# No copy and no download left: the site ends by itself.
wait_for 20 has_ended "$SITE" || fail "the site still runs with no copy and no download using it"
step "the site ended once no copy and no download used it"
echo "exit: passed"
