#!/usr/bin/env bash
# The road of one report under Xvfb, in a temporary home: the first settings (the test tool FIRST_SETTINGS),
# the add-in registered with the calendar (hl-calendar --register), an appointment booked for
# today; the host driver marks it with the add-in's bar, opens its window with the pane and
# presses Report; the reporting program beside the add-in starts, attaches to the host and
# shows its report window. Every process started here is ended by its id.
# Usage: addin_road.sh BIN_DIR DRIVER FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin="$1"
driver="$2"
first_settings="$3"
shots="${4:-}"
for p in hl-calendar HLAddin.so HLReporting; do [ -e "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done

work=$(mktemp -d)
dpid=""
rpid=""
xvfb=""
cleanup() {
  [ -n "$rpid" ] && kill "$rpid" 2>/dev/null || true
  [ -n "$dpid" ] && kill "$dpid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" HORALIND_DOCUMENTS_DIR="$work/home/Documents" HORALIND_REGISTRY_DIR="$work/registry"
export HORALIND_MAILBOX_DIR="$work/mailbox" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" QT_QPA_PLATFORM=xcb
unset HORALIND_DATABASE_DIR HORALIND_PROGRAM_DIR
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$HORALIND_MAILBOX_DIR/Calendar" && chmod 700 "$XDG_RUNTIME_DIR"
start_xvfb

settle_calendar "$first_settings" "$bin"

subject="Road test booking"
day=$(date +%Y%m%d)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//road//EN\r\nBEGIN:VEVENT\r\nUID:road\r\nDTSTART:%sT090000\r\nDTEND:%sT103000\r\nSUMMARY:%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  "$day" "$day" "$subject" >"$HORALIND_MAILBOX_DIR/Calendar/road.ics"

"$driver" "$subject" "$shots" "$work/stop" >"$work/driver.log" 2>&1 &
dpid=$!

# The reporting program's window, while the driver runs.
w=$(pid=$dpid search_window 600 --name "^Horalind for Outlook Reporting") || { echo "no report window"; cat "$work/driver.log"; exit 1; }
rpid=$(xdotool getwindowpid "$w")
exe=$(readlink "/proc/$rpid/exe")
[ "$exe" = "$(readlink -f "$bin/HLReporting")" ] || { echo "the reporting program came from $exe"; exit 1; }
grep -q "^CATEGORIES:.*Internal" "$HORALIND_MAILBOX_DIR/Calendar/road.ics" && grep -q "^CATEGORIES:.*Meeting" "$HORALIND_MAILBOX_DIR/Calendar/road.ics" || { echo "the appointment is not marked with both values"; cat "$HORALIND_MAILBOX_DIR/Calendar/road.ics"; exit 1; }
sleep 2
if [ -n "$shots" ]; then import -window "$w" "$shots/reporting-window.png" 2>/dev/null || true; fi

kill "$rpid"
wait_for "the end of the reporting program" eval '! kill -0 "$rpid" 2>/dev/null' || exit 1
rpid=""
touch "$work/stop"
status=0
wait "$dpid" || status=$?
dpid=""
[ "$status" = 0 ] || { echo "the host driver failed ($status)"; cat "$work/driver.log"; exit 1; }
cat "$work/driver.log"
echo "addin road: ok"
