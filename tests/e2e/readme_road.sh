#!/usr/bin/env bash
# The README's road from a fresh home to Statistics under Xvfb, typed and clicked with
# xdotool as a new user meets it: scripts/run-calendar.sh goes through the common and the
# personal settings (typed as in first_run.sh) and opens the calendar with the add-in's bar;
# an appointment is booked in a new appointment window (a non-ASCII subject, whole dates and
# times typed), marked with a customer and a task in the bar, Report opens the reporting
# program, whose OK reports it and builds the cube; Statistics then opens the OLAP report
# viewer on that new cube. The script builds in a folder of its own over the suite's programs
# (build_folder_over), which must have been asked for every program the road starts.
# Every process started here is ended by its id.
# Usage: readme_road.sh SOURCE_DIR BUILD_DIR OLAP_CUBE_TOOL [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/first_steps.sh"
repo=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
olap_cube=$(realpath "$3")
shots="${4:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in hl-calendar HLAddin.so HLReporting HLCommonSettings HLPersonalSettings HLCube HLCubeViewer; do
  [ -e "$build/bin/$p" ] || { echo "no $build/bin/$p"; exit 1; }
done

work=$(mktemp -d)
pid=""
xvfb=""
road=""
viewer=""
reporting=""
end_road() {
  for p in $viewer $reporting $road; do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap end_road EXIT
fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; tail -c 3000 "$f"; done; [ -z "$shots" ] || import -window root "$shots/road-failed.png" 2>/dev/null || true; exit 1; }
# A fresh home: nothing of the suite's is there yet (no documents folder, no database).
use_home_under "$work"
export LC_ALL=C.UTF-8
start_xvfb
folder=$(build_folder_over "$build")
started=$SECONDS

# The set-up command of the README (its dependencies are installed).
BUILD_DIR="$folder" "$repo/scripts/run-calendar.sh" >"$work/road.log" 2>&1 &
road=$!
pid=$road
type_first_settings "$work/road.log" "$HOME/Documents/My Horalinds/Horalind3.mdb"
c=$(find_window "Calendar - Calendar" 300) || fail "no calendar window after the settings"
wait_drawn "$c"
sleep 1
shot "$c" road-calendar.png
echo "settings and calendar: $((SECONDS - started)) s"

# 1. Book: New appointment, the subject and the whole start and end typed, Save, Close.
xdotool mousemove --window "$c" 74 14 click 1
a=$(find_window "Untitled - Appointment") || fail "New appointment opened no window"
wait_drawn "$a"
shot "$a" road-new.png
subject="Prüfung O'Neil & Co."
day=$(date +%-m/%-d/%Y)
# a field of the window: clicked, all it holds selected, the text typed over it, Tab
type_field() {
  xdotool mousemove --window "$a" "$1" "$2" click 1
  sleep 0.2
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 40 "$3"
  xdotool key --clearmodifiers Tab
  sleep 0.3
}
type_field 300 48 "$subject"
type_field 290 76 "$day 8:15 AM"
type_field 290 104 "$day 11:45 AM"
shot "$a" road-booked.png
xdotool mousemove --window "$a" 35 14 click 1     # Save
calendar="$HORALIND_MAILBOX_DIR/Calendar"
booking() { grep -lsF "SUMMARY:$subject" "$calendar"/*.ics; }
wait_for "the booking saved" booking >/dev/null || fail "the booking was not saved"
xdotool mousemove --window "$a" 84 14 click 1     # Close
wait_for "the appointment window closed" eval '! window_shown "$a"' || fail "the appointment window stays"
ics=$(booking)
shot "$c" road-listed.png

# 2. Mark: the booking's row selected, a customer and a task picked in the bar's combo boxes.
# The list is read again after the save, which can clear a selection made before: the row is
# clicked until it shows selected (the empty Categories cell of the row is no longer white).
row_selected() {
  xdotool mousemove --window "$c" 500 124 click 1
  sleep 0.5
  import -window "$c" "$work/row.png" 2>/dev/null || return 1
  ! convert "$work/row.png" -crop 1x1+800+128 +repage -depth 8 txt:- | grep -q '#FFFFFF'
}
wait_for "the booking's row selected" row_selected || fail "the booking's row cannot be selected"
sleep 1
bar_pick "$road" "$c" 366 2    # Customer: Berg & Sons
shot "$c" road-customer.png
bar_pick "$road" "$c" 576 2    # Task: Design
marked() { grep -qs "^CATEGORIES:.*Berg & Sons" "$ics" && grep -qs "^CATEGORIES:.*Design" "$ics"; }
wait_for "the booking marked" marked || fail "the booking is not marked with Berg & Sons and Design"
shot "$c" road-marked.png

# press X NAME WHAT PICTURE: the button of the add-in's bar at X pressed (WHAT names it);
# the window it opens, whose name matches NAME, is in $opened and its program in $opened_pid
# once it is drawn.
press() {
  xdotool mousemove --window "$c" "$1" 48 click 1
  opened=$(pid=$road search_window 600 --name "$2") || fail "$3 opened no window"
  opened_pid=$(xdotool getwindowpid "$opened")
  wait_drawn "$opened"
  sleep 1.5
  shot "$opened" "$4"
}

# 3. Report: the reporting program lists the booking; OK reports it, and the cube is built.
press 613 "^Horalind for Outlook Reporting .+" Report road-report.png
r=$opened
reporting=$opened_pid
db="$HOME/Documents/My Horalinds/Horalind3.mdb"
cube="$HOME/Documents/My Horalinds/OutlookHoralind.cub"
before_cube=$(date +%s)
xdotool mousemove --window "$r" 712 432 click 1   # OK
# message N KEY: the reporting program's message box, pictured and answered with KEY.
message() {
  local m
  m=$(pid=$reporting find_window "Horalind for Outlook Reporting") || fail "no message $1 of the reporting program"
  sleep 0.3
  shot "$m" "road-report-message-$1.png"
  answer_box "$m" "$2" || fail "the message $1 of the reporting program stays"
}
message 1 Return    # Yes: report, although reported time cannot be changed afterwards
message 2 alt+n     # No: no other period to report
reported() { [ "$(sqlite3 "$db" "select count(*) from tblReports" 2>/dev/null)" = 1 ]; }
cube_new() { [ -s "$cube" ] && [ "$(stat -c %Y "$cube")" -ge "$before_cube" ]; }
wait_for "the report stored" reported || fail "the booking was not reported"
wait_for "the cube built" cube_new || fail "no new cube at $cube"
row=$(sqlite3 "$db" "select r.numHours, m1.strName, m2.strName, r.dtmDate from tblReports r join tblMeta1 m1 on m1.intMeta1ID = r.intMeta1ID join tblMeta2 m2 on m2.intMeta2ID = r.intMeta2ID")
[ "$row" = "3.5|Berg & Sons|Design|$(date +%Y-%m-%d) 00:00:00" ] || fail "reported: $row"
wait_for "the end of the reporting program" eval '! kill -0 "$reporting" 2>/dev/null' || fail "the reporting program did not end after No"
reporting=""
echo "reported and the cube built: $((SECONDS - started)) s"

# 4. Statistics: the OLAP report viewer on the new cube.
press 680 "^Cubrano for Excel\$" Statistics road-viewer.png
v=$opened
viewer=$opened_pid
# It is the suite's viewer, started on the database folder that holds the new cube; the cube
# holds the booking as reported, and the viewer lays it out (the fields dragged from its field
# list: the hours of the customer and the task; see the picture).
[ "$(readlink "/proc/$viewer/exe")" = "$(readlink -f "$build/bin/HLCubeViewer")" ] || fail "the viewer came from $(readlink "/proc/$viewer/exe")"
# Its whole command line after the program is the folder, as the add-in passes it.
started_on=$(tr '\0' '\n' <"/proc/$viewer/cmdline" | sed 1d | paste -sd' ')
[ "$started_on" = "$(dirname "$cube")/" ] || fail "the viewer was started on $started_on"
held=$("$olap_cube" query "$cube" --rows Subject.Subject --columns Task.Task --measure Hours | sed -n 2p)
[ "$held" = "$subject	3.5	3.5" ] || fail "the cube holds: $held"
xdotool mousemove --window "$v" 260 68 click 1   # Field List
sleep 1
# drag FROM_X FROM_Y TO_X TO_Y: a field of the field list dragged onto the pivot table
drag() {
  xdotool mousemove --window "$v" "$1" "$2" mousedown 1
  sleep 0.2
  xdotool mousemove --window "$v" $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 ))
  sleep 0.2
  xdotool mousemove --window "$v" "$3" "$4"
  sleep 0.2
  xdotool mouseup 1
  sleep 0.5
}
drag 692 199 480 220    # Hours into the data area
drag 684 59 290 200     # Customer onto the rows
drag 668 73 480 125     # Task onto the columns
sleep 1
shot "$v" road-viewer-laid-out.png
kill -0 "$viewer" 2>/dev/null || fail "the viewer ended"

# The set-up command asked the build for every program the road started.
for p in hl-calendar HLAddin HLCommonSettings HLPersonalSettings HLReporting HLCube HLCubeViewer; do
  grep -qx "$p" "$folder/asked" || fail "scripts/run-calendar.sh does not build $p"
done
echo "readme road e2e: ok ($((SECONDS - started)) s)"
