#!/usr/bin/env bash
# Calendar files as other programs write them, in the calendar hl-calendar with HLToolbar's bar,
# under Xvfb in a temporary home (the first settings made by the test tool FIRST_SETTINGS):
#  1. a file with two items (an exported calendar) put into the calendar folder: both are
#     listed; a pick in the bar's Task list on the second item writes the file with the first
#     item's lines unchanged byte for byte (screenshot);
#  2. a new appointment typed and saved in its window, then at once a pick in the bar without
#     touching the list: the pick marks the new appointment, not the row selected before
#     (screenshot).
# Every process started here is ended by its id.
# Usage: calendar_items.sh BIN_DIR FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$1" && pwd)
first_settings=$(realpath "$2")
shots="${3:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in hl-calendar HLToolbar; do [ -x "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done

work=$(mktemp -d)
cal=""
pid=""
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

fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
click() { xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" 1; sleep 0.3; }
# The lines of one item of a file: its VEVENT blocks whose UID is $2, as written.
item_lines() { awk -v uid="UID:$2" 'BEGIN { RS = "BEGIN:VEVENT\r\n" } NR > 1 && index($0, uid "\r\n") { printf "%s", $0 }' "$1"; }

# An export of two items of today, before the calendar starts.
day=$(date +%Y%m%d)
export_file="$project/export.ics"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Export//EN\r\nX-WR-CALNAME:Work\r\n%b%b' \
  "BEGIN:VEVENT\r\nUID:export-first\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:${day}T080000\r\nDTEND:${day}T083000\r\nSUMMARY:First of the export\r\nCATEGORIES:Private\r\nX-OTHER;X-P=q:raw\\\\nline\r\nDESCRIPTION:A description long enough to be folded by the program that wrote it, a\r\n  nd so it was\r\nEND:VEVENT\r\n" \
  "BEGIN:VEVENT\r\nUID:export-second\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:${day}T110000\r\nDTEND:${day}T123000\r\nSUMMARY:Second of the export\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n" \
  >"$export_file"
first_before=$(item_lines "$export_file" export-first | od -c)

"$bin/hl-calendar" Calendar/Project >>"$work/calendar.log" 2>&1 &
cal=$!
pid=$cal
w=$(find_window "Project - Calendar") || fail "no calendar window"
"$bin/HLToolbar" >>"$work/toolbar.log" 2>&1 &
tb=$!
wait_bar "$w" 3 55 shown || fail "no bar in the calendar's window"
sleep 0.5

# Opens the bar's Task list (once the selection reached HLToolbar, which enables it; its
# entries come as a window of their own) and picks its second entry, "Development".
pick_development() {
  local before opened="" until=$((SECONDS + HL_WAIT_LIMIT))
  windows() { xdotool search --onlyvisible --pid "$cal" 2>/dev/null | wc -l; }
  before=$(windows)
  while [ "$SECONDS" -lt "$until" ]; do
    click "$w" 576 48
    for _ in $(seq 30); do [ "$(windows)" -gt "$before" ] && { opened=1; break; }; sleep 0.1; done
    [ -n "$opened" ] && break
  done
  [ -n "$opened" ] || fail "the Task list does not open ($1)"
  click "$w" 460 79
}

# 1. Both items listed (rows 14 pixels apart from 128 below the bar): the second is clicked and
# marked.
click "$w" 400 142
pick_development "the second item"
marked() { item_lines "$export_file" export-second | grep -q "^CATEGORIES:.*Development"; }
wait_for "the pick in the second item" marked || fail "the pick did not reach the second item: $(cat "$export_file")"
[ "$(item_lines "$export_file" export-first | od -c)" = "$first_before" ] ||
  fail "the first item changed: $(cat "$export_file")"
grep -q "^X-WR-CALNAME:Work" "$export_file" || fail "the file lost its calendar name"
shot "$w" calendar-items-second-picked.png

# 2. A new appointment, typed and saved, then a pick at once.
click "$w" 50 14  # "New appointment", the first button of the window's own bar
a=$(search_window 200 --name " - Appointment\$") || fail "no window of a new appointment"
sleep 0.5
xdotool windowactivate --sync "$a" 2>/dev/null || true
click "$a" 400 78  # the Subject field, below the window's bar and the program's
xdotool type --delay 40 "O'Neil & Co. review"
xdotool key --clearmodifiers ctrl+s
new_file() { grep -l "^SUMMARY:O'Neil & Co. review" "$project"/*.ics 2>/dev/null | head -1; }
wait_for "the new appointment's file" eval '[ -n "$(new_file)" ]' || fail "the new appointment was not saved"
click "$a" 84 14  # Close
wait_for "the appointment's window closed" eval '! xdotool search --onlyvisible --name " - Appointment\$" >/dev/null 2>&1' ||
  fail "the appointment's window did not close"
pick_development "the new appointment"
new_marked() { grep -q "^CATEGORIES:.*Development" "$(new_file)"; }
wait_for "the pick in the new appointment" new_marked || fail "the pick did not mark the new appointment: $(cat "$(new_file)")"
[ "$(item_lines "$export_file" export-first | od -c)" = "$first_before" ] || fail "the first item changed on the second pick"
shot "$w" calendar-items-new-picked.png
echo "calendar items: both items listed and picked alone; the new appointment marked by the pick after its save"
