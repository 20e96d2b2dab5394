#!/usr/bin/env bash
# Follows the README's install steps as written (the prefix a temporary
# folder, the package unpacked with dpkg -x instead of installed), checks
# what a desktop needs of the package and that Debian's checker (lintian)
# reports neither error nor warning, then starts the installed program
# offscreen against the installed site on a free port: it must list its
# first category, stay up, and print nothing. Last, it starts the installed
# program as its menu entry does, with no site running, in a network of its
# own (so the built-in port is free whatever runs on this machine): it must
# start the installed site, list from it, and take the site along when it
# ends.
#
#   package.sh BUILD_DIR
#
# Exit status 77: the packaging tools are not installed here (skipped).
set -uo pipefail

BUILD=${1:?build folder}
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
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
    for log in cpack.log lintian.log site.out program.out; do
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

# The README's steps, one a line in its Install section's first block.
README=$(dirname "$0")/../../README.md
mapfile -t steps < <(sed -n '/^## Install/,/^## /p' "$README" | awk '/^    /{print; n=1; next} n{exit}' |
                     sed 's/^ *//; s/ *#.*$//')
((${#steps[@]} == 3)) || fail "the README's install block has ${#steps[@]} steps, not install, package, apt-get"
[[ ${steps[0]} == "cmake --install build --prefix /usr/local" ]] || fail "README step 1 is '${steps[0]}'"
[[ ${steps[1]} == "(cd build && cpack -G DEB)" ]] || fail "README step 2 is '${steps[1]}'"
[[ ${steps[2]} =~ ^apt-get\ install\ \./build/(mochuan-video_[^ /]*\.deb)$ ]] || fail "README step 3 is '${steps[2]}'"
deb_name=${BASH_REMATCH[1]}

cmake --install "$BUILD" --prefix "$WORK/local" >"$WORK/install.log" 2>&1 || fail "README step 1 (cmake --install) failed"
for file in bin/mochuan-video bin/mochuan-site share/applications/cn.mochuan.video.desktop; do
    [[ -f $WORK/local/$file ]] || fail "cmake --install put no $file"
done
(cd "$BUILD" && cpack -G DEB) >"$WORK/cpack.log" 2>&1 || fail "README step 2 (cpack) did not make the package"
[[ -f $BUILD/$deb_name ]] || fail "README step 3 names $deb_name, which cpack did not make"
mkdir -p "$WORK/out" && mv "$BUILD/$deb_name" "$WORK/out/" || fail "cannot move $deb_name"
deb=$WORK/out/$deb_name

# Debian's own checker: a copyright file, a changelog, a manual page per
# command, stripped binaries, a maintainer who can be written to.
lintian --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 || fail "lintian finds fault with the package"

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
program_exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$ROOT/usr/share/applications/$ID.desktop")
bash "$(dirname "$0")/icons.sh" --prefix "$ROOT/usr" || fail "the package's icons are not as a launcher needs them"

"$ROOT/usr/bin/mochuan-site" --port 0 --log "$WORK/site.log" >"$WORK/site.out" 2>&1 &
site=$!
pids+=($site)
wait_for 20 grep -q "ready on" "$WORK/site.out" || fail "the installed site did not start"
port=$(sed -n 's|.*ready on http://127.0.0.1:\([0-9]*\).*|\1|p' "$WORK/site.out")

# As a user's session would start it, minus the screen; no Qt logging asked for.
env -u QT_LOGGING_RULES -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen \
    XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" HOME="$WORK/home" \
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
kill -TERM "$site"
wait "$site" 2>/dev/null

# From the menu entry: no site address given, nothing listening on the
# built-in one, which lies on loopback.
builtin=$(sed -n 's/^MOCHUAN_SITE_BASE:STRING=//p' "$BUILD/CMakeCache.txt")
if [[ ! $builtin =~ ^http://(127\.[0-9.]+|localhost)(:[0-9]+)?$ ]]; then
    echo "package: the built-in site address $builtin is not on loopback; no bundled site to start"
    exit 0
fi
if ! unshare -rn true 2>/dev/null || ! command -v ip >/dev/null; then
    echo "package: skipped the start from the menu entry: no network of its own can be had here (unshare, ip)"
    exit 0
fi
menu_data=$WORK/menu-data
unshare -rn bash -c 'ip link set lo up && exec "$@"' menu-entry \
    env -i PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen HOME="$WORK/home" XDG_DATA_HOME="$menu_data" \
    "$ROOT/usr/bin/$program_exec" >"$WORK/menu.out" 2>&1 &
program=$!
pids+=($program)
wait_for 40 test -s "$menu_data/墨川手机视频/数据/电影.ini" ||
    fail "started as the menu entry does, the installed program listed nothing from $builtin"
site_pids() { pgrep -f "^$ROOT/usr/bin/mochuan-site"; }
site_pids >/dev/null || fail "the installed program listed, but no installed site runs for it"
kill -0 "$program" 2>/dev/null || fail "started as the menu entry does, the installed program ended by itself"
kill -TERM "$program"
wait "$program" 2>/dev/null
wait_for 10 bash -c "! pgrep -f '^$ROOT/usr/bin/mochuan-site'" || fail "the site the program started outlived it"
[[ -s $WORK/menu.out ]] && { cat "$WORK/menu.out" >&2; fail "started as the menu entry does, the program wrote to its terminal"; }
echo "package: started as the menu entry does, the program runs the installed site on $builtin for its run"
