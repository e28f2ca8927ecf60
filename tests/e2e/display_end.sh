#!/usr/bin/env bash
# The X display going away under each built program that shows a window (as when a remote
# session drops): the X server is ended while the program shows its window, after a paste into
# its focused field from a clipboard nobody owns. Each program must end by itself with a
# status that is not 0 and not by a signal (a crash in the end of its globals once was one),
# and leave no half-written file behind. The calendar carries the add-in; the reporting
# program and HLToolbar run beside it and lose the display with it.
# Every process started here is ended by its id.
# Usage: display_end.sh BIN_DIR E2E_DIR
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$1" && pwd)
e2e=$(cd "$2" && pwd)
for p in hl-calendar HLAddin.so HLReporting HLToolbar HLCommonSettings HLPersonalSettings HLCubeViewer; do
  [ -e "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }
done

make_sandbox
cal=""
other=""
end_all() {
  [ -n "$other" ] && kill "$other" 2>/dev/null || true
  [ -n "$cal" ] && kill "$cal" 2>/dev/null || true
  end_sandbox
}
trap end_all EXIT
use_home_under "$work"
export HORALIND_PROGRAM_DIR="$bin"
fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }

# A visible window of the process $1.
window_of() { pid=$1 search_window 200 --pid "$1"; }
# The window $1 gets what a person's paste would be; nobody owns the clipboard.
paste_into() {
  xdotool windowfocus --sync "$1" key --clearmodifiers ctrl+v shift+Insert 2>/dev/null || true
  xdotool mousemove --window "$1" 40 40 click 2 2>/dev/null || true
  sleep 0.3
}
# ended_cleanly PID NAME [with-calendar]: waits for PID to end; its status must say it ended
# because of the lost display (not 0) and not by a signal (128 and above). With with-calendar
# the program also ends, with 0, as its calendar goes; the calendar loses the same display,
# so which of the two the program sees first is chance, and either end is its own.
ended_cleanly() {
  local status=0 until=$((SECONDS + HL_WAIT_LIMIT))
  while kill -0 "$1" 2>/dev/null && [ "$SECONDS" -lt "$until" ]; do sleep 0.1; done
  kill -0 "$1" 2>/dev/null && fail "$2 did not end once the display went away"
  wait "$1" || status=$?
  echo "  $2 ended with status $status"
  [ "$status" -ne 0 ] || [ "${3:-}" = with-calendar ] || fail "$2 ended with status 0 once the display went away"
  [ "$status" -lt 128 ] || fail "$2 ended by signal $((status - 128)) once the display went away"
}
end_display() {
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true; xvfb=""
}
# No file of the mailbox, registry or database folders is left half-written (a temporary file
# that a write renames into place).
nothing_half_written() {
  local left
  left=$(find "$work" \( -name '*.tmp' -o -name '.*.tmp' -o -name '*~' -o -name '*.new' \) -newer "$work/start" 2>/dev/null || true)
  [ -z "$left" ] || fail "half-written files after $1: $left"
  for f in "$HORALIND_MAILBOX_DIR"/Calendar/*.ics; do
    [ "$(tail -c 15 "$f" | tr -d '\r\n')" = "END:VCALENDAR" ] || fail "$f is cut short after $1"
  done
}

# the viewer's cube, made before the user's settings exist
mkdir -p "$work/cube"
HORALIND_DATABASE_DIR="$work/cube" make_cube "$e2e/hl_e2e_viewer_driver"
"$bin/hl-calendar" --register "$bin/HLAddin.so" >"$work/register.log" 2>&1 || fail "registration failed"
"$e2e/hl_e2e_first_settings" >"$work/setup.log" 2>&1 || fail "first settings failed"
calendar="$HORALIND_MAILBOX_DIR/Calendar"
mkdir -p "$calendar"
day=$(date +%Y%m%d)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//end//EN\r\nBEGIN:VEVENT\r\nUID:end\r\nDTSTART:%sT090000\r\nDTEND:%sT103000\r\nSUMMARY:Review\r\nCATEGORIES:Acme\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  "$day" "$day" >"$calendar/end.ics"
touch "$work/start"

start_calendar() {
  "$bin/hl-calendar" >>"$work/calendar.log" 2>&1 &
  cal=$!
  w=$(window_of "$cal") || fail "no calendar window"
  sleep 1
}

# the calendar with the add-in, alone
start_xvfb
start_calendar
paste_into "$w"
end_display
ended_cleanly "$cal" "the calendar"; cal=""
nothing_half_written "the calendar"

# the reporting program and HLToolbar, each beside the calendar
for program in HLReporting HLToolbar; do
  start_xvfb
  start_calendar
  # the add-in's bar is there already: HLToolbar's comes below it
  bars=$(content_top "$w" 3)
  "$bin/$program" >>"$work/$program.log" 2>&1 &
  other=$!
  if [ "$program" = HLReporting ]; then
    o=$(window_of "$other") || fail "no window of $program"
    sleep 1
    paste_into "$o"
  else
    # its bar in the calendar's window: it is attached and on the display
    wait_bar "$w" 3 "$bars" shown || fail "no bar of $program in the calendar's window"
  fi
  end_display
  if [ "$program" = HLToolbar ]; then ended_cleanly "$other" "$program" with-calendar; else ended_cleanly "$other" "$program"; fi
  other=""
  ended_cleanly "$cal" "the calendar beside $program"; cal=""
  nothing_half_written "$program"
done

# the settings programs and the viewer, each on its own
for program in HLCommonSettings HLPersonalSettings HLCubeViewer; do
  start_xvfb
  case "$program" in
    HLPersonalSettings) (cd "$bin" && exec "$bin/$program" False) >>"$work/$program.log" 2>&1 & ;;
    HLCubeViewer) "$bin/$program" "$work/cube" >>"$work/$program.log" 2>&1 & ;;
    *) "$bin/$program" >>"$work/$program.log" 2>&1 & ;;
  esac
  other=$!
  o=$(window_of "$other") || fail "no window of $program"
  sleep 1
  paste_into "$o"
  end_display
  ended_cleanly "$other" "$program"; other=""
  nothing_half_written "$program"
done
echo "display end ok"
