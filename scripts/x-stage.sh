# Shared by the scripts that drive the real program on an X server of their
# own (tests/e2e/road.sh, tests/e2e/exit.sh, scripts/hostile-site.sh). Source it; it defines
# functions only. The caller keeps the PIDs it is given in STAGE_PIDS and
# ends them when it is done.

STAGE_PIDS=()

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.2
    done
}

# Cache files hold GBK text.
gbk_file() { iconv -f GBK -t UTF-8 -c "$1" 2>/dev/null; }
# Number of keys in section $2 of cache file $1.
section_keys() {
    [[ -f $1 ]] || { echo 0; return; }
    gbk_file "$1" | tr -d '\r' | awk -v s="[$2]" '
        /^\[/ { inside = ($0 == s); next }
        inside && /=/ { n++ }
        END { print n + 0 }'
}
has_keys() { (($(section_keys "$1" "$2") >= $3)); }

# Starts Xvfb on the first free display from $1 to $2, with a screen of $3
# (1024x768 unless given), then openbox (the close box and minimising need a
# window manager) and trayer (a system tray). Exports DISPLAY; returns 1 when
# no X server could be started.
start_x_stage() {
    local n
    for n in $(seq "$1" "$2"); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        Xvfb ":$n" -screen 0 "${3:-1024x768}x24" -nolisten tcp >/dev/null 2>&1 &
        STAGE_PIDS+=($!)
        export DISPLAY=":$n"
        if wait_for 10 xdpyinfo; then
            # Windows opened before the window manager and the tray are up
            # would miss their frames and the tray its icon; one that did
            # not come up (a busy machine) is started again.
            local attempt
            for attempt in 1 2 3; do
                openbox >/dev/null 2>&1 &
                STAGE_PIDS+=($!)
                wait_for 10 wmctrl -m && break
                echo "x-stage: the window manager did not come up on $DISPLAY; starting it again" >&2
            done
            for attempt in 1 2 3; do
                trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
                STAGE_PIDS+=($!)
                wait_for 10 xdotool search --class trayer && break
                echo "x-stage: the tray did not come up on $DISPLAY; starting it again" >&2
            done
            return 0
        fi
    done
    return 1
}

# Sets TRAY_ICON_X and TRAY_ICON_Y to the middle of the tray's visible panel,
# which holds just the program's icon.
find_tray_icon() {
    local tray X Y WIDTH HEIGHT
    tray=$(xdotool search --onlyvisible --class trayer 2>/dev/null | tail -1)
    [[ -n $tray ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    TRAY_ICON_X=$((X + WIDTH / 2))
    TRAY_ICON_Y=$((Y + HEIGHT / 2))
}

# A data, cache and config home of the program's own in a new temporary
# folder $WORK (named after $1), with the download folder $DOWNLOADS and a
# private runtime folder for the programs' locks and sockets; DATA is where
# the cache files go, COMPONENTS the data home's components folder.
make_program_home() {
    WORK=$(mktemp -d "/tmp/mochuan-$1.XXXXXX")
    export XDG_RUNTIME_DIR=$WORK/run
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    export XDG_DATA_HOME=$WORK/data
    export XDG_CACHE_HOME=$WORK/cache
    export XDG_CONFIG_HOME=$WORK/config
    DOWNLOADS=$WORK/下载
    mkdir -p "$XDG_CONFIG_HOME"
    echo "XDG_DOWNLOAD_DIR=\"$DOWNLOADS\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
    DATA="$XDG_DATA_HOME/墨川手机视频/数据"
    COMPONENTS="$XDG_DATA_HOME/墨川手机视频/components"
}

# What a window shows, and whether that has settled. A screenshot or a
# click that needs the window's new state waits for these rather than for a
# fixed time: a loaded machine paints late, an idle one need not wait.
#
# Saves the picture window $1 shows now in $2.
save_look() { import -window "$1" "$2" 2>/dev/null; }
# Whether window $1 shows the same picture twice, 0.15 s apart (no
# animation running, nothing left to paint). Area $2 (WxH+X+Y) alone, when
# given.
window_still() {
    local first second
    first=$(mktemp --suffix .png) second=$(mktemp --suffix .png)
    import -window "$1" ${2:+-crop "$2"} "$first" 2>/dev/null
    sleep 0.15
    import -window "$1" ${2:+-crop "$2"} "$second" 2>/dev/null
    local differing
    differing=$(compare -metric AE "$first" "$second" null: 2>&1)
    rm -f "$first" "$second"
    [[ $differing == 0 ]]
}
# Whether window $1 no longer shows the picture saved in $2, and is still.
window_changed_from() {
    local now
    now=$(mktemp --suffix .png)
    import -window "$1" "$now" 2>/dev/null
    local differing
    differing=$(compare -metric AE "$2" "$now" null: 2>&1)
    rm -f "$now"
    [[ $differing != 0 ]] && window_still "$1"
}
# Whether area $2 (WxH+X+Y) of window $1 shows more than one colour.
area_drawn() { (($(import -window "$1" -crop "$2" -format %k info: 2>/dev/null || echo 0) > 1)); }
# Whether window $1 is mapped and viewable.
is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# Number of windows of process $1 shown on the screen (a popup menu is one).
count_visible_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
# Whether file $1 keeps its size for $2 whole seconds, looked at every 0.2 s.
file_steady() {
    local size i
    size=$(stat -c %s "$1" 2>/dev/null || echo 0)
    for ((i = 0; i < $2 * 5; i++)); do
        sleep 0.2
        (($(stat -c %s "$1" 2>/dev/null || echo 0) == size)) || return 1
    done
}
# Whether process $1 has ended.
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# Windows shown on the screen whose name matches $1.
visible_named() { xdotool search --onlyvisible --name "$1"; }
count_visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }
has_two_windows_named() { (($(count_visible_named "$1") >= 2)); }

# The first key of section $2 of cache file $1.
first_key() {
    gbk_file "$1" | tr -d '\r' | awk -v s="[$2]" '
        /^\[/ { inside = ($0 == s); next }
        inside && /=/ { sub(/=.*/, ""); print; exit }'
}

# Ends the download window of this program home: the process holding its
# lock in the home's runtime folder. It would end by itself once idle, and
# aria2 with it.
stop_download_window() {
    local fd
    for fd in /proc/[0-9]*/fd/*; do
        [[ $(readlink "$fd" 2>/dev/null) == "$XDG_RUNTIME_DIR"/mochuan-downloads-*.lock ]] &&
            kill "$(cut -d/ -f3 <<<"$fd")" 2>/dev/null
    done
}
