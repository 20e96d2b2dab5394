#!/usr/bin/env bash
# Checks that the program's icon is installed in every size a launcher asks
# for, each PNG drawn at exactly its size, under the name the menu entry
# gives, in the hicolor theme where the menu looks for it.
#
#   icons.sh BUILD_DIR            installs the build into a temporary prefix
#   icons.sh --prefix PREFIX      checks an installed prefix (e.g. .../usr)
set -uo pipefail

fail() { echo "icons: FAILED: $*" >&2; exit 1; }

if [[ ${1:-} == --prefix ]]; then
    PREFIX=${2:?installed prefix}
else
    BUILD=${1:?build folder}
    WORK=$(mktemp -d /tmp/mochuan-icons.XXXXXX)
    trap 'rm -rf "$WORK"' EXIT
    PREFIX=$WORK/usr
    cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
        { tail -n 20 "$WORK/install.log" >&2; fail "cmake --install did not install the build"; }
fi

entry=$PREFIX/share/applications/cn.mochuan.video.desktop
[[ -f $entry ]] || fail "no menu entry at $entry"
name=$(sed -n 's/^Icon=//p' "$entry")
[[ -n $name && $name != */* ]] || fail "the menu entry names no icon of the theme: '$name'"

# Width and height from the PNG's IHDR chunk, which follows the 8-byte
# signature and the chunk's length and type.
png_size() {
    [[ $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || { echo "not a PNG"; return; }
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
    echo "${w}x${h}"
}

for size in 16 32 48 64 128 256; do
    icon=$PREFIX/share/icons/hicolor/${size}x${size}/apps/$name.png
    [[ -f $icon ]] || fail "no ${size}px icon at $icon"
    got=$(png_size "$icon")
    [[ $got == "${size}x${size}" ]] || fail "the ${size}px icon is $got"
done
echo "icons: '$name' installed at 16 to 256 pixels, each at its own size"
