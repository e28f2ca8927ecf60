#!/usr/bin/env bash
# HLToolbar as the user meets it, under Xvfb in a temporary home: the calendar hl-calendar
# runs on a second calendar ("Calendar/Project"), the first settings are made by the test tool
# FIRST_SETTINGS, and HLToolbar is started by hand beside it.
#  1. the bar "Horalind for Outlook Toolbar" shows in the calendar's window on a row of its own
#     (screenshot);
#  2. the appointment is clicked and "Development" picked from the bar's Task list: the
#     appointment's file holds it beside its own category (the screenshot shows the calendar's
#     list with it);
#  3. the appointment's window opens with the bar (screenshot);
#  4. the ends, a case each: the window switched to the Inbox, the calendar asked to end, the
#     calendar killed: HLToolbar ends by itself within two seconds (the keep-alive check runs
#     every second); HLToolbar killed: its bar leaves the calendar's window and the calendar
#     goes on answering.
# Every process started here is ended by its id.
# Usage: toolbar_window.sh BIN_DIR FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$1" && pwd)
first_settings=$(realpath "$2")
shots="${3:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in hl-calendar HLToolbar; do [ -x "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done

work=$(mktemp -d)
pid=""
cal=""
tb=""
xvfb=""
cleanup() {
  [ -n "$tb" ] && kill -9 "$tb" 2>/dev/null || true
  [ -n "$cal" ] && kill -9 "$cal" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

use_home_under "$work"
project="$HORALIND_MAILBOX_DIR/Calendar/Project"
mkdir -p "$project"
start_xvfb

"$first_settings" >"$work/setup.log" 2>&1 || { echo "first setup failed"; cat "$work/setup.log"; exit 1; }
day=$(date +%Y%m%d)
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//toolbar//EN\r\nBEGIN:VEVENT\r\nUID:toolbar\r\nDTSTART:%sT090000\r\nDTEND:%sT103000\r\nSUMMARY:Toolbar booking\r\nCATEGORIES:Private\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  "$day" "$day" >"$project/booking.ics"

fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }

explorer_bar() { wait_bar "$1" 3 55 "$2"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" 1; sleep 0.3; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

start_calendar() {
  "$bin/hl-calendar" Calendar/Project >>"$work/calendar.log" 2>&1 &
  cal=$!
  pid=$cal
  w=$(find_window "Project - Calendar") || fail "no calendar window"
}
# Starts HLToolbar and waits for its bar in the calendar's window $w.
start_toolbar() {
  "$bin/HLToolbar" >>"$work/toolbar.log" 2>&1 &
  tb=$!
  explorer_bar "$w" shown || fail "no bar in the calendar's window ($1)"
  kill -0 "$tb" 2>/dev/null || fail "HLToolbar ended ($1)"
}
# Waits for HLToolbar to end by itself; says how long it took (about a second on a quiet
# machine: its keep-alive check ticks each second).
toolbar_ended() {
  local from=$1 status=0 until=$((SECONDS + HL_WAIT_LIMIT))
  while kill -0 "$tb" 2>/dev/null && [ "$SECONDS" -lt "$until" ]; do sleep 0.05; done
  kill -0 "$tb" 2>/dev/null && return 1
  wait "$tb" || status=$?
  tb=""
  echo "  HLToolbar ended after $(( $(now_ms) - from )) ms (status $status)"
  [ "$status" = 0 ]
}

# 1. the bar in the second calendar's window
start_calendar
sleep 0.5
explorer_bar "$w" gone || fail "a bar before HLToolbar ran"
start_toolbar "first start"
sleep 0.5
shot "$w" toolbar-second-calendar.png

# 2. a pick in the bar's Task list marks the appointment; the rows are 14 pixels apart, the
# list's first row is 128 below the bar, the Task list's button at 576,48 and its second
# entry 31 below it
click "$w" 400 128
# The list opens once the selection has reached HLToolbar and it has enabled the list; its
# entries come as a window of their own.
windows() { xdotool search --onlyvisible --pid "$cal" 2>/dev/null | wc -l; }
before=$(windows)
opened=""
until=$((SECONDS + HL_WAIT_LIMIT))
while [ "$SECONDS" -lt "$until" ]; do
  click "$w" 576 48
  for _ in $(seq 30); do [ "$(windows)" -gt "$before" ] && { opened=1; break; }; sleep 0.1; done
  [ -n "$opened" ] && break
done
[ -n "$opened" ] || fail "the Task list does not open"
click "$w" 460 79
wait_for "the pick in the file" grep -q "^CATEGORIES:.*Development" "$project/booking.ics" || true
grep -q "^CATEGORIES:.*Development" "$project/booking.ics" || fail "the pick did not reach the file: $(grep CATEGORIES "$project/booking.ics")"
grep -q "^CATEGORIES:.*Private" "$project/booking.ics" || fail "the pick lost the category Private: $(grep CATEGORIES "$project/booking.ics")"
sleep 0.5
shot "$w" toolbar-pick.png

# 3. the appointment's window with the bar
click "$w" 400 128 2
a=$(find_window "Toolbar booking - Appointment") || fail "the appointment did not open"
wait_bar "$a" 700 65 shown || fail "no bar in the appointment's window"
sleep 0.5
shot "$a" toolbar-appointment-window.png
click "$a" 84 14  # Close
appointment_shown() { xdotool search --onlyvisible --name "^Toolbar booking - Appointment\$" >/dev/null 2>&1; }
wait_for "the appointment's window closed" eval '! appointment_shown' || fail "the appointment's window did not close"

# 4. the ends
for case in inbox host-asked-to-end host-killed toolbar-killed; do
  echo "case $case"
  [ -n "$cal" ] || { start_calendar; sleep 0.5; }
  [ -n "$tb" ] || start_toolbar "$case"
  # Over a tick of the keep-alive check with a calendar shown, the program runs on.
  sleep 1.5
  kill -0 "$tb" 2>/dev/null || fail "HLToolbar ended while a calendar was shown ($case)"
  from=$(now_ms)
  case $case in
    inbox)
      click "$w" 60 131  # Inbox, the folder list's fifth row
      find_window "Inbox - Calendar" 30 >/dev/null || fail "the click did not reach the Inbox"
      toolbar_ended "$from" || fail "HLToolbar runs on with the Inbox shown"
      explorer_bar "$w" gone || fail "the bar stayed in the Inbox"
      # Back to the calendar for the next case.
      click "$w" 60 64  # the folder list's third row, without the bar
      find_window "Project - Calendar" 30 >/dev/null || fail "the click did not reach the calendar"
      ;;
    host-asked-to-end | host-killed)
      if [ "$case" = host-killed ]; then kill -9 "$cal"; else kill -TERM "$cal"; fi
      toolbar_ended "$from" || fail "HLToolbar runs on after the calendar's end"
      pid=$cal
      wait_end || fail "the calendar did not end"
      cal=""
      ;;
    toolbar-killed)
      kill -9 "$tb"
      wait "$tb" 2>/dev/null || true
      tb=""
      explorer_bar "$w" gone || fail "the killed program's bar stayed in the calendar's window"
      echo "  the bar left after $(( $(now_ms) - from )) ms"
      shot "$w" toolbar-killed.png
      # The calendar answers: the user switches to the Inbox.
      click "$w" 60 92  # Inbox, without the bar
      find_window "Inbox - Calendar" 30 >/dev/null || fail "the calendar does not answer after HLToolbar was killed"
      ;;
  esac
done
echo "toolbar window e2e: ok"
