#!/usr/bin/env bash
# Makes the Debian package from the build, unpacks it into a temporary root
# as dpkg would install it, checks what a desktop needs of it, then starts
# the installed program offscreen against the installed site on a free port:
# it must list its first category, stay up, and print nothing.
#
#   package.sh BUILD_DIR
#
# Exit status 77: the packaging tools are not installed here (skipped).
set -uo pipefail

BUILD=${1:?build folder}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "package: skipped: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d /tmp/mochuan-package.XXXXXX)
ROOT=$WORK/root
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "package: FAILED: $*" >&2
    for log in cpack.log site.out program.out; do
        [[ -s $WORK/$log ]] && { echo "--- $log" >&2; tail -n 30 "$WORK/$log" >&2; }
    done
    exit 1
}
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.2
    done
}

(cd "$BUILD" && cpack -G DEB -B "$WORK/out") >"$WORK/cpack.log" 2>&1 || fail "cpack did not make the package"
debs=("$WORK"/out/*.deb)
[[ -f ${debs[0]} ]] || fail "no .deb in $WORK/out"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libqt6gui6 libcurl4 libicu libboost-regex qt6-translations-l10n; do
    [[ $depends == *"$need"* ]] || fail "Depends lacks $need: $depends"
done

dpkg -x "$deb" "$ROOT" || fail "dpkg -x failed"
ID=cn.mochuan.video
for file in usr/bin/mochuan-video usr/bin/mochuan-site \
            usr/share/applications/$ID.desktop usr/share/metainfo/$ID.metainfo.xml; do
    [[ -f $ROOT/$file ]] || fail "the package has no $file"
done
for entry in "$ROOT/usr/share/applications/$ID.desktop" "$ROOT/usr/share/applications/$ID.downloads.desktop"; do
    [[ -f $entry ]] || fail "the package has no $entry"
    grep -qx "Icon=$ID" "$entry" || fail "the menu entry $entry names another icon"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [[ -x $ROOT/usr/bin/$exec_name ]] || fail "the menu entry $entry starts '$exec_name', which the package has not in usr/bin"
done
bash "$(dirname "$0")/icons.sh" --prefix "$ROOT/usr" || fail "the package's icons are not as a launcher needs them"

"$ROOT/usr/bin/mochuan-site" --port 0 --log "$WORK/site.log" >"$WORK/site.out" 2>&1 &
pids+=($!)
wait_for 20 grep -q "ready on" "$WORK/site.out" || fail "the installed site did not start"
port=$(sed -n 's|.*ready on http://127.0.0.1:\([0-9]*\).*|\1|p' "$WORK/site.out")

# As a user's session would start it, minus the screen; no Qt logging asked for.
env -u QT_LOGGING_RULES -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen \
    XDG_DATA_HOME="$WORK/data" HOME="$WORK/home" \
    MOCHUAN_SITE_BASE="http://127.0.0.1:$port" \
    MOCHUAN_UPDATE_PAGE_ADDRESS="http://127.0.0.1:$port/mk青石/blog/item/5f3c2a9e8b7d4c1a0e6f9b2d.html?timeStamp=1323248765432" \
    "$ROOT/usr/bin/mochuan-video" >"$WORK/program.out" 2>&1 &
program=$!
pids+=($program)
listed() { grep -q "GET /movie/ " "$WORK/site.log" && grep -q "GET /pic/small/" "$WORK/site.log"; }
wait_for 30 listed || fail "the installed program did not list its first category from the site on port $port"
wait_for 30 test -s "$WORK/data/墨川手机视频/数据/电影.ini" || fail "the installed program recorded no title"
sleep 1
kill -0 "$program" 2>/dev/null || fail "the installed program ended by itself"
kill -TERM "$program"
wait "$program" 2>/dev/null
[[ -s $WORK/program.out ]] && fail "the installed program wrote to its terminal"
echo "package: $(basename "$deb") installs, lists from the site on port $port, and stays quiet"
