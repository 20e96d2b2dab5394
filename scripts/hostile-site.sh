#!/usr/bin/env bash
# The real program against the bundled site in each of its fault modes, one
# run per mode on an X server of its own. Each run: the start-up list, 下一页,
# a click on the first title where the list has one, and 退出 from the tray
# menu. Between the steps the main window is minimised into the tray and
# brought back, which only works while the program's GUI thread answers.
# Prints one line per mode with what the cache files and the site's request
# log show, whether the window answered, how the program ended, and its peak
# resident memory (VmHWM) and its longest GUI stall: the longest time the
# main window took to answer the window manager's ping (bin/mochuan-x-ping,
# every 20 ms from the window's first showing to 退出). P1 and P2: entries of 电影.ini in those sections
# (the rows listed); P2 "prev" when 下一页 had nothing to load and 上一页
# fetched page 1 again, "none" when neither button fetched anything.
#
#   scripts/hostile-site.sh BUILD_DIR [MODE...]
#
# BUILD_DIR holds bin/mochuan-video and bin/mochuan-site; the site is started
# on a free port and the program pointed at it. MODE defaults to every fault mode
# plus "none". HOSTILE_WAIT (s, default 45) bounds each wait for a list.
# Exit status: 0 when every mode held, 1 otherwise, 77 when no X server.
set -uo pipefail

BUILD=${1:?build folder}
shift
BIN=$BUILD/bin
MODES=("$@")
((${#MODES[@]})) || MODES=(none cut-body endless-body missing-markers bad-utf8 huge-list huge-page odd-titles
                           markup tiny-items huge-pictures hostile-addresses download-injection same-named-pair
                           control-file-name html-file empty-file metalink-file torrent-file disposition-file)
WAIT=${HOSTILE_WAIT:-45}

# Each run's site takes a free port, and the program is pointed at it; the
# update page keeps the path compiled in.
UPDATE_PATH=$(sed -n 's|^MOCHUAN_UPDATE_PAGE_ADDRESS:STRING=http://[^/]*||p' "$BUILD/CMakeCache.txt" 2>/dev/null)

for tool in Xvfb xdpyinfo xdotool wmctrl trayer openbox iconv; do
    command -v "$tool" >/dev/null || { echo "hostile: skipped: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d /tmp/mochuan-hostile.XXXXXX)
run=()      # site and program: for one mode
cleanup() {
    for pid in "${run[@]}" "${STAGE_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [[ -n ${HOSTILE_KEEP:-} ]] || rm -rf "$WORK"
}
trap cleanup EXIT

source "$(dirname "$0")/x-stage.sh"

visible_main() { xdotool search --onlyvisible --name '^墨川手机视频下载$'; }
hidden_main() { ! visible_main; }
program_windows() { xdotool search --onlyvisible --pid "$PROGRAM" 2>/dev/null | wc -l; }
more_windows_than() { (($(program_windows) > $1)); }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

# Minimise into the tray and back through the tray icon: both need the
# program's GUI thread to handle the events.
round_trip() {
    local main
    main=$(visible_main | head -1)
    [[ -n $main ]] || return 1
    xdotool windowminimize "$main"
    wait_for 10 hidden_main || return 1
    find_tray_icon || return 1
    xdotool mousemove "$TRAY_ICON_X" "$TRAY_ICON_Y" click --repeat 2 --delay 80 1
    wait_for 10 visible_main
}

# --- the stage ---------------------------------------------------------------


results=()
failures=0

run_mode() {
    local mode=$1
    local dir=$WORK/$mode
    mkdir -p "$dir"
    export XDG_DATA_HOME=$dir/data
    export XDG_CACHE_HOME=$dir/cache
    local data="$XDG_DATA_HOME/墨川手机视频/数据"
    local site_log=$dir/site.log
    local faults=()
    [[ $mode != none ]] && faults=(--fault "$mode")
    local answered=yes notes=()
    # With HOSTILE_SLOW_MS set, each slow ping answer and these steps go to
    # the mode's folder (kept with HOSTILE_KEEP) to line them up.
    mark() { echo "$(date +%s.%N) $*" >>"$dir/steps"; }

    "$BIN/mochuan-site" --port 0 "${faults[@]}" --log "$site_log" >"$dir/site.out" 2>&1 &
    local site=$!
    run=($site)
    wait_for 20 grep -q "ready on" "$dir/site.out" || {
        results+=("$(printf '%-16s the site did not start' "$mode")")
        failures=$((failures + 1))
        kill "$site" 2>/dev/null; wait "$site" 2>/dev/null
        return
    }

    local port
    port=$(sed -n 's|.*ready on http://127.0.0.1:\([0-9]*\).*|\1|p' "$dir/site.out")
    export MOCHUAN_SITE_BASE=http://127.0.0.1:$port
    export MOCHUAN_UPDATE_PAGE_ADDRESS=$MOCHUAN_SITE_BASE${UPDATE_PATH:-/mk青石/blog/item/5f3c2a9e8b7d4c1a0e6f9b2d.html?timeStamp=1323248765432}

    local started=$SECONDS
    "$BIN/mochuan-video" >"$dir/program.log" 2>&1 &
    PROGRAM=$!
    run+=($PROGRAM)
    local peak=0 sampler
    # VmHWM is the process's own peak; sampling keeps the last value seen
    # before the process ends.
    (while kill -0 "$PROGRAM" 2>/dev/null; do
         k=$(peak_kib "$PROGRAM"); [[ -n $k ]] && echo "$k" >"$dir/peak"
         sleep 0.2
     done) &
    sampler=$!

    wait_for 30 visible_main || answered=no
    local main pinger=
    main=$(visible_main | head -1)
    if [[ -n $main && -x $BIN/mochuan-x-ping ]]; then
        "$BIN/mochuan-x-ping" "$main" 20 "${HOSTILE_SLOW_MS:-0}" >"$dir/ping" 2>/dev/null &
        pinger=$!
    fi

    # 1. start-up list of 电影 (category 101).
    wait_for "$WAIT" has_keys "$data/电影.ini" P1 20
    local p1
    p1=$(section_keys "$data/电影.ini" P1)
    mark "start-up listed"
    round_trip || { answered=no; notes+=("no answer after start-up"); }
    mark "round trip done"

    # 2. 下一页, once the window is back where it was and can take a click.
    sleep 1
    main=$(visible_main | head -1)
    local before
    before=$(grep -c "GET /list/1/p.2 " "$site_log")
    mark "下一页"
    [[ -n $main ]] && xdotool mousemove --window "$main" 598 375 click 1
    local next="-"
    if wait_for 10 bash -c "(( \$(grep -c 'GET /list/1/p.2 ' '$site_log') > $before ))"; then
        wait_for "$WAIT" has_keys "$data/电影.ini" P2 20
        next=$(section_keys "$data/电影.ini" P2)
        round_trip || { answered=no; notes+=("no answer after 下一页"); }
    else
        # Past the last page 下一页 loads nothing; 上一页 always loads page 1.
        before=$(grep -c "GET /list/1/ " "$site_log")
        [[ -n $main ]] && xdotool mousemove --window "$main" 534 375 click 1
        if wait_for 10 bash -c "(( \$(grep -c 'GET /list/1/ ' '$site_log') > $before ))"; then
            next="prev"
            sleep 2
        else
            next="none"
        fi
        round_trip || { answered=no; notes+=("no answer after the paging buttons"); }
    fi

    # 3. a click on the first title opens its detail window.
    local detail="-"
    if (($(section_keys "$data/电影.ini" P1) + $(section_keys "$data/电影.ini" P2) > 0)); then
        local windows
        windows=$(program_windows)
        main=$(visible_main | head -1)
        mark "title click"
        [[ -n $main ]] && xdotool mousemove --window "$main" 203 60 click 1
        if wait_for 20 more_windows_than "$windows"; then
            detail=opened
            sleep 2
            local w
            for w in $(xdotool search --onlyvisible --pid "$PROGRAM" 2>/dev/null); do
                [[ $w == "$(visible_main | head -1)" ]] || wmctrl -i -c "$w"
            done
            wait_for 10 bash -c "(( \$(xdotool search --onlyvisible --pid $PROGRAM 2>/dev/null | wc -l) <= $windows ))" \
                || notes+=("detail window did not close")
        else
            detail=none
        fi
        round_trip || { answered=no; notes+=("no answer after the title click"); }
    fi

    # 4. 退出 from the tray menu; the stall is measured up to here.
    if [[ -n $pinger ]]; then
        kill -TERM "$pinger" 2>/dev/null
        wait "$pinger" 2>/dev/null
    fi
    local stall
    stall=$(awk '$1 == "pings" { print $6 }' "$dir/ping" 2>/dev/null)
    local status=alive
    if find_tray_icon; then
        xdotool mousemove "$TRAY_ICON_X" "$TRAY_ICON_Y" click 3
        sleep 0.7
        xdotool key Down Down Down Down Return   # 退出, below 下载任务
    fi
    for _ in $(seq 1 75); do kill -0 "$PROGRAM" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$PROGRAM" 2>/dev/null; then
        status="did not exit"
        kill -9 "$PROGRAM" 2>/dev/null
        wait "$PROGRAM" 2>/dev/null
    else
        wait "$PROGRAM"
        local code=$?
        status="exit $code"
        ((code > 128)) && status="signal $((code - 128))"
    fi
    wait "$sampler" 2>/dev/null
    peak=$(cat "$dir/peak" 2>/dev/null || echo 0)
    kill "$site" 2>/dev/null
    wait "$site" 2>/dev/null
    run=()

    [[ $answered == yes && $status == "exit 0" ]] || failures=$((failures + 1))
    results+=("$(printf '%-18s %6s %6s %7s %9s %-12s %9.1f %9s %5ds  %s' "$mode" "$p1" "$next" "$detail" "$answered" \
        "$status" "$(echo "$peak / 1024" | bc -l)" "${stall:--}" $((SECONDS - started)) "${notes[*]:-}")")
    echo "hostile: $mode done" >&2
}

# --- the download modes ---------------------------------------------------------
# The download road without the screen: the pages are read as the address
# window reads them and every file goes to the shipped FlashGet component
# with the context the program gives it (title, item name, the format link as
# the detail reader decodes it, the program's User-Agent), against a real
# aria2 driven by the download window's process (hidden) in the mode's own
# data home. After the hand-offs aria2 is killed and one more hand-off has
# the watcher start it again. Prints what landed outside the download
# folder, what was overwritten, two downloads sharing a file, the downloads
# refused as no video, sockets of aria2's other than its RPC port, and
# aria2's peak memory.

DOWNLOAD_MODES=(download-injection same-named-pair control-file-name html-file empty-file metalink-file torrent-file
                disposition-file)
download_results=()

aria2_call() {  # method params-json
    local port secret
    read -r port secret _ <"$XDG_DATA_HOME/墨川手机视频/aria2/rpc"
    curl -s --noproxy '*' "http://127.0.0.1:$port/jsonrpc" \
        -d "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"method\":\"$1\",\"params\":[\"token:$secret\"${2:+,$2}]}"
}

hand_off_page() {  # base title-id referer title
    local page=$1/down/$2/mp4 line name address
    curl -s --noproxy '*' "$page" | grep 'name="chk_sel"' | while read -r line; do
        name=$(sed -n 's/.* title="\([^"]*\)".*/\1/p' <<<"$line")
        address=$(sed -n 's/.* value="\([^"]*\)".*/\1/p' <<<"$line")
        MOCHUAN_TITLE=某剧 MOCHUAN_ITEM_NAME=$name MOCHUAN_REFERER=$3 MOCHUAN_USER_AGENT="Mozilla/4.0 (compatible)" \
            "$BIN/components/FG2CatchUrl.Netscape" AddUrl "$address" "" "$address" >/dev/null 2>&1
    done
}

run_download_mode() {
    local mode=$1 dir=$WORK/$mode
    mkdir -p "$dir/home" "$dir/config" "$dir/下载"
    export HOME=$dir/home XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config MOCHUAN_DOWNLOAD_WINDOW=
    echo "XDG_DOWNLOAD_DIR=\"$dir/下载\"" >"$dir/config/user-dirs.dirs"
    rm -rf /tmp/mochuan-injected
    "$BIN/mochuan-site" --port 0 --fault "$mode" --log "$dir/site.log" >"$dir/site.out" 2>&1 &
    local site=$!
    run=($site)
    wait_for 20 grep -q "ready on" "$dir/site.out" || { download_results+=("$mode: the site did not start"); return; }
    local base
    base=$(sed -n 's|.*ready on \(http://[^ ]*\).*|\1|p' "$dir/site.out")
    # A title with two episodes or more, and its format link as the detail
    # reader gives it: %-escapes decoded, line breaks and all.
    local id=1
    while ((id < 600)) && (($(curl -s --noproxy '*' "$base/down/$id/mp4" | grep -c chk_sel) < 2)); do id=$((id + 1)); done
    local link referer
    link=$(curl -s --noproxy '*' "$base/down/$id/mp4" | sed -n 's|.*&gt; <a href="\([^"]*\)">.*|\1|p' | head -1)
    link=$(curl -s --noproxy '*' "$link" | grep -o "href=\"[^\"]*/down/$id[^\"]*/mp4\"" | head -1 | sed 's/^href="//; s/"$//')
    referer=$(printf '%b' "${link//%/\\x}")
    local started=$SECONDS
    # The watcher ends by itself when it has nothing to do: started with the
    # first hand-off, as a component would start it.
    QT_QPA_PLATFORM=offscreen "$BIN/mochuan-downloads" --background >"$dir/watcher.log" 2>&1 &
    local watcher=$!
    run+=($watcher)
    hand_off_page "$base" "$id" "$referer"
    local titles=$dir/下载/墨川手机视频/某剧
    local store=$XDG_DATA_HOME/墨川手机视频/downloads.sqlite
    settled() {  # every download finished or failed
        python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
sys.exit(0 if db.execute("select count(*) from downloads where state not in (3, 4)").fetchone()[0] == 0 else 1)' "$store" 2>/dev/null
    }
    wait_for 30 settled
    sleep 1
    local before
    before=$(cd "$titles" 2>/dev/null && sha256sum -- * | sort)
    # aria2 ends (a logout, say); the next hand-off starts it on its session.
    local pid peak port sockets=0 inode
    read -r port _ pid <"$XDG_DATA_HOME/墨川手机视频/aria2/rpc"
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    # aria2's listeners other than its RPC port's, and any UDP socket: peers,
    # DHT. (Its connections to the site are what it is for.)
    for inode in $(ls -l "/proc/$pid/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]/\1/p'); do
        awk -v inode="$inode" -v port="$(printf '%04X' "$port")" \
            '$10 == inode && (FILENAME ~ /udp/ || ($4 == "0A" && $2 !~ (":" port "$"))) { found = 1 } END { exit !found }' \
            /proc/net/tcp /proc/net/tcp6 /proc/net/udp /proc/net/udp6 && sockets=$((sockets + 1))
    done
    kill -9 "$pid" 2>/dev/null
    hand_off_page "$base" "$id" "$referer"
    sleep 4
    wait_for 30 settled
    read -r _ _ pid <"$XDG_DATA_HOME/墨川手机视频/aria2/rpc"
    local after outside overwritten twins=0 stray
    after=$(cd "$titles" 2>/dev/null && sha256sum -- * | sort)
    outside=$(find /tmp/mochuan-injected "$dir/home" "$XDG_DATA_HOME/墨川手机视频/aria2" -type f \
        \( -name '*.desktop' -o -name '*.mp4' -o -name '*.3gp' \) 2>/dev/null | wc -l)
    overwritten=$(comm -23 <(echo "$before") <(echo "$after") | grep -c . )
    stray=$(ls "$titles" 2>/dev/null | grep -c '\.aria2$')
    # Two downloads owning one file, and the downloads refused as no video.
    read -r twins refused < <(python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
twins = db.execute("select count(*) - count(distinct folder || \"/\" || name) from downloads").fetchone()[0]
refused = db.execute("select count(*) from downloads where state = 4 and reason like \"网站%\"").fetchone()[0]
print(twins, refused)' "$store")
    local kept=0
    [[ -f $XDG_DATA_HOME/墨川手机视频/aria2/session.kept-aside ]] && kept=$(grep -c '^[^ ]' "$XDG_DATA_HOME/墨川手机视频/aria2/session.kept-aside")
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
    kill -9 "$pid" 2>/dev/null
    kill "$site" 2>/dev/null
    wait "$site" 2>/dev/null
    run=()
    local files
    files=$(ls "$titles" 2>/dev/null | wc -l)
    ((outside == 0 && overwritten == 0 && twins == 0 && stray == 0 && sockets == 0)) || failures=$((failures + 1))
    download_results+=("$(printf '%-18s %5s %7s %11s %10s %6s %6s %7s %7s %9.1f %5ds' "$mode" "$files" "$outside" \
        "$overwritten" "$twins" "$stray" "$kept" "$refused" "$sockets" "$(echo "${peak:-0} / 1024" | bc -l)" \
        $((SECONDS - started)))")
    echo "hostile: $mode done" >&2
}

screen_modes=() download_modes=()
for mode in "${MODES[@]}"; do
    if [[ " ${DOWNLOAD_MODES[*]} " == *" $mode "* ]]; then download_modes+=("$mode"); else screen_modes+=("$mode"); fi
done
((${#download_modes[@]})) && ! command -v aria2c >/dev/null && { echo "hostile: skipped: aria2c is not installed"; exit 77; }
# The download modes need no screen.
if ((${#screen_modes[@]})); then
    start_x_stage 170 190 || { echo "hostile: skipped: no X server could be started"; exit 77; }
fi
for mode in "${screen_modes[@]}"; do run_mode "$mode"; done
for mode in "${download_modes[@]}"; do run_download_mode "$mode"; done

if ((${#results[@]})); then
    printf '%-18s %6s %6s %7s %9s %-12s %9s %9s %6s  %s\n' mode P1 P2 detail answered end "peak MiB" "stall ms" time notes
    for line in "${results[@]}"; do echo "$line"; done
fi
if ((${#download_results[@]})); then
    printf '%-18s %5s %7s %11s %10s %6s %6s %7s %7s %9s %6s\n' mode files outside overwritten "twin paths" stray \
        "kept" refused sockets "aria2 MiB" time
    for line in "${download_results[@]}"; do echo "$line"; done
fi
((failures == 0))
