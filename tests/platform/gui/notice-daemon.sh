#!/usr/bin/env bash
# A desktop notice on a real notification daemon: dunst on an X server and a
# session bus of this script's own (a bus without service files, so only the
# daemon started here answers), then the test program, which sends a notice,
# chooses its action and reads it back from the daemon. Its screenshot lands
# in ARTIFACT_DIR/notice.png.
#
#   notice-daemon.sh TEST_PROGRAM ARTIFACT_DIR
#
# Exit status 77: no X server, D-Bus daemon or dunst here (skipped).
set -uo pipefail

PROGRAM=${1:?test program}
ART=${2:?artifact folder}
mkdir -p "$ART"
rm -f "$ART/notice.png"

for tool in Xvfb xdpyinfo dbus-daemon dunst import; do
    command -v "$tool" >/dev/null || { echo "notices: skipped: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../../../scripts/x-stage.sh"
WORK=$(mktemp -d /tmp/mochuan-notices.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}" "${STAGE_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "notices: FAILED: $*" >&2
    [[ -s $WORK/dunst.log ]] && { echo "--- dunst" >&2; tail -n 20 "$WORK/dunst.log" >&2; }
    exit 1
}

start_x_stage 200 220 || { echo "notices: skipped: no X server could be started"; exit 77; }

cat >"$WORK/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$WORK</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$WORK/bus.conf" --nofork --print-address=1 >"$WORK/bus.address" 2>"$WORK/bus.log" &
pids+=($!)
wait_for 10 test -s "$WORK/bus.address" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus.address")

# Notices stay until acted on, in a face that has the program's characters.
cat >"$WORK/dunstrc" <<CONF
[global]
    font = Noto Sans CJK SC 11
    markup = full
    format = "<b>%s</b>\n%b"
    width = 420
[urgency_normal]
    timeout = 0
CONF
dunst -config "$WORK/dunstrc" >"$WORK/dunst.log" 2>&1 &
pids+=($!)
notices_served() {
    dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
        org.freedesktop.Notifications.GetServerInformation
}
if command -v dbus-send >/dev/null; then
    wait_for 20 notices_served || fail "dunst did not take the notification service"
else
    sleep 2
fi

MOCHUAN_NOTICE_DAEMON=1 MOCHUAN_NOTICE_SHOT="$ART/notice.png" "$PROGRAM" || fail "the notice test failed"
echo "notices: a notice showed on dunst, its text as sent, and its action ran (screenshot: $ART/notice.png)"
