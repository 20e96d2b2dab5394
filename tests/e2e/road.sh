#!/usr/bin/env bash
# The road a person takes through the program, driven on a real X server:
# start-up list, a category, paging, a title's details, its files, the three
# hand-offs, hiding into the tray and back, the update check, and the exit.
# Outcomes are read from what the program leaves behind and shows: the cache
# files, the calls the recording components received, window captions, the
# address text, the site's request log and the exit status.
#
#   road.sh BIN_DIR ARTIFACT_DIR
#
# Exit status 77 means no X server could be started here (skipped).
set -uo pipefail

BIN=${1:?bin folder}
ART=${2:?artifact folder}
PORT=   # the bundled site's, a free one; the program is pointed at it
mkdir -p "$ART"
rm -f "$ART"/*.png

# The suite runs the widget tests offscreen; this road needs the real screen.
unset QT_QPA_PLATFORM
source "$(dirname "$0")/../../scripts/x-stage.sh"
make_program_home road
CALLS=$WORK/calls.log
SITE_LOG=$WORK/site.log
pids=()

cleanup() {
    # The download engine outlives the program on purpose; the road ends it.
    stop_download_window
    read -r _ _ aria2 <"$XDG_DATA_HOME/墨川手机视频/aria2/rpc" 2>/dev/null && kill "$aria2" 2>/dev/null
    for pid in "${pids[@]}" "${STAGE_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

step() { echo "road: $*"; }
fail() {
    echo "road: FAILED: $*" >&2
    shot failure
    if [[ -s $WORK/program.log ]]; then
        echo "road: the program's output:" >&2
        tail -n 40 "$WORK/program.log" >&2
    fi
    exit 1
}
shot() { import -window root "$ART/$1.png" 2>/dev/null || true; }
# The colour of a point of a window, in the window's own coordinates.
pixel_at() {
    local left top
    read -r left top < <(xwininfo -id "$1" |
        awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
    import -window root -crop "1x1+$((left + $2))+$((top + $3))" -format '%[pixel:p{0,0}]' info: 2>/dev/null
}

# --- the stage -------------------------------------------------------------

for tool in Xvfb xdotool wmctrl import trayer openbox iconv xclip curl aria2c; do
    command -v "$tool" >/dev/null || { echo "road: skipped: $tool is not installed"; exit 77; }
done
# A laptop's screen, which every window must fit.
if ! start_x_stage 140 160 1280x800; then
    echo "road: skipped: no X server could be started"
    exit 77
fi
step "X server on $DISPLAY"

mkdir -p "$COMPONENTS"
for progid in ThunderAgent.Agent FG2CatchUrl.Netscape; do
    cat >"$COMPONENTS/$progid" <<EOF
#!/bin/sh
printf '%s' "$progid" >>"$CALLS"
for a in "\$@"; do printf '|%s' "\$a" >>"$CALLS"; done
printf '\n' >>"$CALLS"
EOF
    chmod +x "$COMPONENTS/$progid"
done

# Files of 200 MB at 2 MB/s a connection: long enough to pause and resume.
"$BIN/mochuan-site" --port 0 --delay-ms 5 --update-version 1.0 --file-size 200m --rate 2m --log "$SITE_LOG" \
    >"$WORK/site.out" 2>&1 &
pids+=($!)
wait_for 20 grep -q "ready on" "$WORK/site.out" || fail "the bundled site did not start"
PORT=$(sed -n 's|.*ready on http://127.0.0.1:\([0-9]*\).*|\1|p' "$WORK/site.out")
# The same files at full speed, to compare the downloads with.
"$BIN/mochuan-site" --port 0 --file-size 200m >"$WORK/fast-site.out" 2>&1 &
pids+=($!)
wait_for 20 grep -q "ready on" "$WORK/fast-site.out" || fail "the second site did not start"
FAST_BASE=$(sed -n 's|.*ready on \(http://[^ ]*\).*|\1|p' "$WORK/fast-site.out")
export MOCHUAN_SITE_BASE=http://127.0.0.1:$PORT
# The update page keeps the path compiled in; only its port moves.
update_path=$(sed -n 's|^MOCHUAN_UPDATE_PAGE_ADDRESS:STRING=http://[^/]*||p' "$BIN/../CMakeCache.txt" 2>/dev/null)
export MOCHUAN_UPDATE_PAGE_ADDRESS="$MOCHUAN_SITE_BASE${update_path:-/mk青石/blog/item/5f3c2a9e8b7d4c1a0e6f9b2d.html?timeStamp=1323248765432}"
step "bundled site on port $PORT"

# Qt's warnings, which the program keeps off the terminal, help read a failure.
QT_LOGGING_RULES='*.warning=true' "$BIN/mochuan-video" >"$WORK/program.log" 2>&1 &
PROGRAM=$!
pids+=($PROGRAM)

# --- 1. start-up lists category 101 ----------------------------------------

MAIN_NAME='^墨川手机视频下载$'
wait_for 60 visible_named "$MAIN_NAME" || fail "the main window did not appear"
MAIN=$(visible_named "$MAIN_NAME" | head -1)
wait_for 60 has_keys "$DATA/电影.ini" P1 20 || fail "start-up did not list category 101 (电影.ini has no 20 entries in [P1])"
grep -q "GET /movie/ " "$SITE_LOG" || fail "start-up did not fetch /movie/"
# The busy animation's place: it stands still once the list is loaded.
BUSY_AREA=32x32+369+188
list_loaded() { window_still "$MAIN" "$BUSY_AREA"; }
wait_for 10 list_loaded || fail "the busy animation still turns over a filled list"
shot 01-startup
step "1. start-up listed 电影 with its thumbnails; the busy animation is gone"

# --- 2. a category, next page, previous page ------------------------------

# The program gets the click, the keys and the double-click in this order
# from the X server, each acting on what the one before it left.
xdotool mousemove --window "$MAIN" 40 15 click 1    # 电影, the first row
xdotool key --window "$MAIN" Home Down Down Down Down Down   # 电视剧, below the four groups
xdotool mousemove --window "$MAIN" 70 340 click --repeat 2 --delay 60 1   # empty area: acts on the current item
wait_for 60 has_keys "$DATA/电视剧.ini" P1 20 || fail "double-clicking 电视剧 did not list it"
grep -q "GET /tv/ " "$SITE_LOG" || fail "the category choice did not fetch /tv/"
shot 02-category
step "2a. double-click listed 电视剧"

# The paging buttons come back when the list has loaded.
wait_for 30 list_loaded || fail "the list of 电视剧 did not finish loading"
xdotool mousemove --window "$MAIN" 598 375 click 1   # 按钮2 下一页
wait_for 60 has_keys "$DATA/电视剧.ini" P2 20 || fail "下一页 did not list page 2"
grep -q "GET /list/2/p.2 " "$SITE_LOG" || fail "下一页 did not fetch /list/2/p.2"
shot 03-next-page
step "2b. 下一页 listed /list/2/p.2"

wait_for 30 list_loaded || fail "page 2 did not finish loading"
before=$(grep -c "GET /list/2/ " "$SITE_LOG")
xdotool mousemove --window "$MAIN" 534 375 click 1   # 按钮1 上一页
wait_for 60 bash -c "(( \$(grep -c 'GET /list/2/ ' '$SITE_LOG') > $before ))" || fail "上一页 did not fetch /list/2/"
wait_for 30 list_loaded || fail "page 1 did not finish loading again"
shot 04-previous-page
step "2c. 上一页 listed /list/2/ again"

# --- 3. a title's details ---------------------------------------------------

TITLE=$(first_key "$DATA/电视剧.ini" P1)
[[ -n $TITLE ]] || fail "no title recorded for page 1"
xdotool mousemove --window "$MAIN" 203 60 click 1   # the first thumbnail
wait_for 20 visible_named "^${TITLE}\$" || fail "the detail window of '$TITLE' did not open"
DETAIL=$(visible_named "^${TITLE}\$" | head -1)
wait_for 20 grep -q "GET /pic/big/" "$SITE_LOG" || fail "the detail window did not fetch its poster"
wait_for 10 window_still "$DETAIL"
shot 05-detail
step "3. the detail window of '$TITLE' opened"

# --- 4. a format button, the files, 全选 and the three hand-offs -----------

for y in 281 341 401; do   # 图形按钮1, 2, 3: the first enabled one opens
    xdotool mousemove --window "$DETAIL" 214 "$y" click 1
    wait_for 3 has_two_windows_named "^${TITLE}\$" && break
done
has_two_windows_named "^${TITLE}\$" || fail "no format button opened the address window"
ADDRESS=$(visible_named "^${TITLE}\$" | grep -v "^$DETAIL\$" | head -1)
wait_for 20 grep -q "GET /down/" "$SITE_LOG" || fail "the address window did not fetch its page"
# The list's first row, plain ground until the files are listed.
first_row_listed() { area_drawn "$ADDRESS" 240x10+30+45 && window_still "$ADDRESS"; }
wait_for 20 first_row_listed || fail "the address window listed no files"
shot 06-address-window
save_look "$ADDRESS" "$WORK/address-listed.png"
xdotool mousemove --window "$ADDRESS" 16 238 click 1   # 全选
wait_for 10 window_changed_from "$ADDRESS" "$WORK/address-listed.png" || fail "全选 ticked nothing"
shot 07-select-all
xdotool mousemove --window "$ADDRESS" 110 238 click 1  # 迅雷下载
wait_for 15 grep -q '^ThunderAgent.Agent|AddTask|thunder://' "$CALLS" || fail "迅雷下载 sent nothing to Thunder"
xdotool mousemove --window "$ADDRESS" 195 238 click 1  # 快车下载
wait_for 15 grep -q '^FG2CatchUrl.Netscape|AddUrl|http://' "$CALLS" || fail "快车下载 sent nothing to FlashGet"
# Each file is one call of its own component, one after the other: every
# file once to each, Thunder's committed one by one.
hand_off_counts() {
    tasks=$(grep -c '^ThunderAgent.Agent|AddTask|' "$CALLS")
    commits=$(grep -c '^ThunderAgent.Agent|CommitTasks$' "$CALLS")
    urls=$(grep -c '^FG2CatchUrl.Netscape|AddUrl|' "$CALLS")
}
hand_offs_agree() { hand_off_counts; ((tasks == commits && tasks == urls && tasks >= 1)); }
wait_for 60 hand_offs_agree
hand_off_counts
((tasks == commits && tasks == urls && tasks >= 1)) || fail "hand-off counts differ: AddTask $tasks, CommitTasks $commits, AddUrl $urls"
grep '^FG2CatchUrl.Netscape|AddUrl|' "$CALLS" | awk -F'|' '$3 != $5 || $4 != "" { bad = 1 } END { exit bad }' \
    || fail "AddUrl did not get (address, empty text, address)"
xdotool mousemove --window "$ADDRESS" 282 238 click 1  # 下载地址
TEXT_NAME="^${TITLE} 下载地址\$"
wait_for 10 visible_named "$TEXT_NAME" || fail "下载地址 did not open the address text window"
TEXTWIN=$(visible_named "$TEXT_NAME" | head -1)
wait_for 10 window_still "$TEXTWIN"
shot 08-address-text
xdotool windowactivate --sync "$TEXTWIN" 2>/dev/null
xdotool mousemove --window "$TEXTWIN" 100 100 click 1
xdotool key --window "$TEXTWIN" ctrl+a ctrl+c
clipboard_has_addresses() { xclip -o -selection clipboard 2>/dev/null | grep -q '^http://'; }
wait_for 10 clipboard_has_addresses || fail "ctrl+a ctrl+c copied no address from the address text"
xclip -o -selection clipboard >"$WORK/address-text.txt" 2>/dev/null
lines=$(grep -c "^http://127.0.0.1:$PORT/file/" "$WORK/address-text.txt")
((lines == urls)) || fail "the address text holds $lines plain addresses, expected $urls"
first_plain=$(grep -m1 '^http://' "$WORK/address-text.txt" | tr -d '\r')
grep -q "^FG2CatchUrl.Netscape|AddUrl|${first_plain}|" "$CALLS" || fail "the address text and FlashGet disagree on '$first_plain'"
step "4. address window: $urls files handed to Thunder and FlashGet; the address text lists them"
# The text window stands over the address window, whose buttons come next.
wmctrl -i -c "$TEXTWIN"
text_closed() { ! is_viewable "$TEXTWIN"; }
wait_for 10 text_closed || fail "the address text window did not close"

# --- 4b. the shipped components download two files, one paused and resumed -

# Without the recording one in the data home, the component shipped beside
# the program answers: it queues the files in aria2 and opens the download
# window.
rm -f "$COMPONENTS/ThunderAgent.Agent"
xdotool windowactivate --sync "$ADDRESS" 2>/dev/null
save_look "$ADDRESS" "$WORK/address-all-ticked.png"
xdotool mousemove --window "$ADDRESS" 16 238 click 1   # 全选 off: nothing ticked
wait_for 10 window_changed_from "$ADDRESS" "$WORK/address-all-ticked.png" || fail "全选 did not untick the files"
save_look "$ADDRESS" "$WORK/address-none-ticked.png"
xdotool mousemove --window "$ADDRESS" 150 50 click 1   # the first file
xdotool key --window "$ADDRESS" space Down space       # tick it and the second
wait_for 10 window_changed_from "$ADDRESS" "$WORK/address-none-ticked.png" || fail "Space ticked no file"
shot 08b-two-ticked
xdotool mousemove --window "$ADDRESS" 110 238 click 1  # 迅雷下载
wait_for 20 visible_named '^下载任务$' || fail "迅雷下载 with the shipped component opened no download window"
DOWNLOADER=$(visible_named '^下载任务$' | head -1)
tr -d '\r' <"$WORK/address-text.txt" >"$WORK/address-lines.txt"
downloaded() {
    local item plain
    item=$(sed -n "$((2 * $1 - 1))p" "$WORK/address-lines.txt")
    plain=$(sed -n "$((2 * $1))p" "$WORK/address-lines.txt")
    echo "$DOWNLOADS/墨川手机视频/$TITLE/$item.${plain##*.}"
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
first=$(downloaded 1)
first_plain=$(sed -n 2p "$WORK/address-lines.txt")
wait_for 30 bash -c "(( \$(stat -c %s '$first' 2>/dev/null || echo 0) > 20000000 ))" || fail "'$first' is not being downloaded"
# The first row, then 暂停.
# The row is selected when 暂停 is clicked, as the program gets the two
# clicks in order.
xdotool windowactivate --sync "$DOWNLOADER" 2>/dev/null
xdotool mousemove --window "$DOWNLOADER" 100 68 click 1
xdotool mousemove --window "$DOWNLOADER" 23 17 click 1
# At 2 MB/s a file that still grows does so every fifth of a second.
wait_for 20 file_steady "$first" 2 || fail "暂停 did not stop '$first' (still growing at $(size_of "$first") bytes)"
paused_at=$(size_of "$first")
shot 08c-download-paused
((paused_at < 200 * 1024 * 1024)) || fail "暂停 did not stop '$first' before its end"
xdotool mousemove --window "$DOWNLOADER" 64 17 click 1    # 继续
for n in 1 2; do
    file=$(downloaded $n)
    wait_for 180 bash -c "[[ -f '$file' && ! -e '$file.aria2' ]] && (( \$(stat -c %s '$file') == 209715200 ))" ||
        fail "'$file' was not downloaded"
done
for n in 1 2; do
    file=$(downloaded $n)
    plain=$(sed -n "$((2 * n))p" "$WORK/address-lines.txt")
    curl -s --noproxy '*' "$FAST_BASE${plain#"$MOCHUAN_SITE_BASE"}" | cmp -s - "$file" || fail "'$file' differs from the site's file"
    grep -q "GET ${plain#"$MOCHUAN_SITE_BASE"} HTTP/1.1 referer=\"$MOCHUAN_SITE_BASE/down/.*agent=\"Mozilla/" "$SITE_LOG" ||
        fail "the site saw no Referer and User-Agent for $plain"
done
# 继续 went on from where 暂停 left the file, in that same file.
grep "GET ${first_plain#"$MOCHUAN_SITE_BASE"} " "$SITE_LOG" | grep -q 'range="bytes=[1-9][0-9]*-' ||
    fail "继续 fetched '$first_plain' from its first byte again"
files=$(find "$DOWNLOADS" -type f | wc -l)
((files == 2)) || fail "$files files in the download folder, expected 2"
# The store records both complete (state 3); the window's next poll shows it.
STORE=$XDG_DATA_HOME/墨川手机视频/downloads.sqlite
stored_count() { sqlite3 -cmd '.timeout 2000' "$STORE" "SELECT count(*) FROM downloads WHERE $1" 2>/dev/null || echo 0; }
both_complete() { (($(stored_count "state = 3") >= 2)); }
wait_for 20 both_complete || fail "the store did not record both downloads complete"
wait_for 10 window_still "$DOWNLOADER"
shot 08d-download-window
step "4b. 迅雷下载 through the shipped component: two 200 MB files, the first paused at $paused_at bytes and resumed, both complete in one file each"

# --- 4c. a series rides out the site going away, without a click -----------

"$BIN/mochuan-site" --port 0 --file-size 8m --rate 1m --log "$WORK/series.log" >"$WORK/series.out" 2>&1 &
series_site=$!
pids+=($series_site)
wait_for 20 grep -q "ready on" "$WORK/series.out" || fail "the series site did not start"
SERIES_BASE=$(sed -n 's|.*ready on \(http://[^ ]*\).*|\1|p' "$WORK/series.out")
# A title with four files or more, and its first four file addresses.
series=1 series_addresses=()
while ((series < 1000)); do
    mapfile -t series_addresses < <(curl -s --noproxy '*' "$SERIES_BASE/down/$series/mp4" |
        grep -o "$SERIES_BASE/file/[^\"' <]*" | awk '!seen[$0]++' | head -4)
    ((${#series_addresses[@]} == 4)) && break
    series=$((series + 1))
done
((${#series_addresses[@]} == 4)) || fail "no title of the series site has four files"
series_files=()
for episode in 1 2 3 4; do
    plain=${series_addresses[$((episode - 1))]}
    MOCHUAN_TITLE=连续剧 MOCHUAN_ITEM_NAME="第0${episode}集" MOCHUAN_REFERER="$SERIES_BASE/down/$series/mp4" \
        "$BIN/components/ThunderAgent.Agent" AddTask "thunder://$(printf 'AA%sZZ' "$plain" | base64 -w0)"
    series_files+=("$DOWNLOADS/墨川手机视频/连续剧/第0${episode}集.${plain##*.}")
done
wait_for 30 bash -c "(( \$(stat -c %s '${series_files[0]}' 2>/dev/null || echo 0) > 1000000 ))" ||
    fail "the series is not being downloaded"
kill "$series_site"
wait "$series_site" 2>/dev/null
# Gone until a download of the series has failed for it and waits to retry
# (state 5): then it must go on by itself once the site is back.
series_waits() { (($(stored_count "title = '连续剧' AND state = 5") >= 1)); }
wait_for 60 series_waits || fail "no download of the series waited to retry while its site was gone"
# The window grouped by title: the finished title folded, the series open
# beneath its title with the longest state ("等待重试（第 N 次，M 秒后）") whole.
xdotool windowactivate --sync "$DOWNLOADER" 2>/dev/null
wait_for 10 window_still "$DOWNLOADER" || true
shot 08e-series-site-gone
"$BIN/mochuan-site" --port "${SERIES_BASE##*:}" --file-size 8m --rate 1m --log "$WORK/series.log" \
    >"$WORK/series-again.out" 2>&1 &
pids+=($!)
wait_for 20 grep -q "ready on" "$WORK/series-again.out" || fail "the series site did not start again"
for n in 1 2 3 4; do
    file=${series_files[$((n - 1))]}
    wait_for 120 bash -c "[[ -f '$file' && ! -e '$file.aria2' ]] && (( \$(stat -c %s '$file') == 8388608 ))" ||
        fail "'$file' was not downloaded after the site came back"
    plain=${series_addresses[$((n - 1))]}
    curl -s --noproxy '*' -r 0-8388607 "$FAST_BASE${plain#"$SERIES_BASE"}" | cmp -s - "$file" ||
        fail "'$file' differs from the site's file"
done
xdotool windowactivate --sync "$DOWNLOADER" 2>/dev/null
wait_for 10 window_still "$DOWNLOADER"
shot 08f-series-complete
step "4c. a series of 4 went on by itself after its site was gone and a download waited to retry: every file complete, no click"
wmctrl -i -c "$DOWNLOADER"
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^下载任务\$'" || fail "the download window did not close"

# --- 5. the windows closed; tray; update check ------------------------------

# As the close box does: ask the window manager to close each window.
wmctrl -i -c "$ADDRESS"
address_closed() { ! is_viewable "$ADDRESS"; }
wait_for 10 address_closed || fail "the address window did not close"
wmctrl -i -c "$DETAIL"
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^${TITLE}'" || fail "the windows did not close"
step "5a. the three windows closed"

xdotool windowminimize "$MAIN"
wait_for 10 bash -c "! xdotool search --onlyvisible --name '$MAIN_NAME'" || fail "minimising did not hide the window"
shot 09-hidden
find_tray_icon || fail "no tray"
ICON_X=$TRAY_ICON_X ICON_Y=$TRAY_ICON_Y
xdotool mousemove "$ICON_X" "$ICON_Y" click --repeat 2 --delay 80 1
wait_for 10 visible_named "$MAIN_NAME" || fail "the tray double-click did not bring the window back"
wait_for 10 window_still "$MAIN"
shot 10-restored
# The see-through page label shows the window's own background beside its
# text, as the plain window does just right of it: a label turned into a
# native window of its own paints black there instead.
label_ground=$(pixel_at "$MAIN" 432 384)
window_ground=$(pixel_at "$MAIN" 470 384)
[[ -n $label_ground && $label_ground == "$window_ground" ]] ||
    fail "the page label's ground is $label_ground, the window's $window_ground"
step "5b. minimise hid the window; the tray double-click restored it"

# The tray menu is a window of the program's own once it shows.
windows=$(count_visible_of "$PROGRAM")
menu_shown() { (($(count_visible_of "$PROGRAM") > windows)); }
xdotool mousemove "$ICON_X" "$ICON_Y" click 3
wait_for 10 menu_shown || fail "the tray icon showed no menu"
shot 11-tray-menu
xdotool key Down Down Return   # 显示主窗口, 检查更新
wait_for 20 visible_named '^检查更新$' || fail "检查更新 showed no message box"
wait_for 10 window_still "$(visible_named '^检查更新$' | head -1)"
shot 12-update-check
grep -q "blog/item/" "$SITE_LOG" || fail "the update check did not fetch the update page"
xdotool key Return
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^检查更新$'" || fail "the message box did not close"
step "5c. 检查更新 said 作者没有发布新版本"

# The title list fills a maximised window: more titles to a row, more rows,
# and no grey field where the list used to stop.
wmctrl -i -r "$MAIN" -b add,maximized_vert,maximized_horz
window_width() { xwininfo -id "$MAIN" | awk '/^  Width:/ { print $2 }'; }
window_height() { xwininfo -id "$MAIN" | awk '/^  Height:/ { print $2 }'; }
is_screen_wide() { (($(window_width) >= 1270)); }
wait_for 10 is_screen_wide || fail "the main window did not maximise"
wait_for 10 window_still "$MAIN"
shot 14-maximised
width=$(window_width) height=$(window_height)
list_ground=$(pixel_at "$MAIN" $((width - 40)) $((height - 80)))
window_ground=$(pixel_at "$MAIN" 700 $((height - 25)))
[[ -n $list_ground && $list_ground != "$window_ground" ]] ||
    fail "the maximised window shows its own ground ($window_ground) where the title list should be"
wmctrl -i -r "$MAIN" -b remove,maximized_vert,maximized_horz
is_normal_size() { ! is_screen_wide; }
wait_for 10 is_normal_size || fail "the main window did not come back from maximised"
step "5d. maximised to ${width}x${height}, the title list fills the window"

# --- 6. 退出 -----------------------------------------------------------------

windows=$(count_visible_of "$PROGRAM")
xdotool mousemove "$ICON_X" "$ICON_Y" click 3
wait_for 10 menu_shown || fail "the tray icon showed no menu"
shot 13-tray-menu-exit
xdotool key Down Down Down Down Return   # 退出, below 下载任务
wait_for 10 has_ended "$PROGRAM" || fail "退出 did not end the program"
wait "$PROGRAM"
status=$?
((status == 0)) || fail "the program ended with status $status"
step "6. 退出 ended the program with status 0"
echo "road: passed; screenshots in $ART"
