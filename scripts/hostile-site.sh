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
                           markup tiny-items huge-pictures hostile-addresses)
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

start_x_stage 170 190 || { echo "hostile: skipped: no X server could be started"; exit 77; }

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
        xdotool key Down Down Down Return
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

for mode in "${MODES[@]}"; do run_mode "$mode"; done

printf '%-18s %6s %6s %7s %9s %-12s %9s %9s %6s  %s\n' mode P1 P2 detail answered end "peak MiB" "stall ms" time notes
for line in "${results[@]}"; do echo "$line"; done
((failures == 0))
