#!/usr/bin/env bash
# Appointments deleted while the report window lists them, under Xvfb: four appointments of
# today in the calendar, HLReporting attached to it; the second is deleted in the calendar
# window, then its row's subject is changed in the report window. A message says the
# appointment was deleted in the calendar, the row goes out of the list, and the program goes
# on. Then the file of the fourth is removed from the calendar folder, its row left as it is,
# and OK pressed: a message names that row as not reported and the two others as reported,
# the program goes on, and the reports database holds the two other rows.
# Every process started here is ended by its id.
# Usage: report_deleted_row.sh BIN_DIR FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$1" && pwd)
first_settings=$(realpath "$2")
shots="${3:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in "$bin/hl-calendar" "$bin/HLReporting" "$first_settings"; do
  [ -x "$p" ] || { echo "no $p"; exit 1; }
done

make_sandbox
calendar_pid=""
end_all() {
  [ -n "$calendar_pid" ] && kill "$calendar_pid" 2>/dev/null || true
  end_sandbox
}
trap end_all EXIT
use_home_under "$work"
start_xvfb

fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; tail -c 3000 "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.3; }
key() { xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }
# A message box of the reporting program: pictured and answered with KEY (Return unless given).
message() {
  local m
  m=$(find_window "Horalind for Outlook Reporting" 300) || fail "no message $1"
  sleep 0.3
  shot "$m" "$2"
  answer_box "$m" "${3:-Return}" || fail "the message $1 stays"
}

"$first_settings" >"$work/setup.log" 2>&1 || fail "first setup failed"
db="$HORALIND_DOCUMENTS_DIR/My Horalinds/Horalind3.mdb"
[ -f "$db" ] || fail "no database at $db"
folder="$HORALIND_MAILBOX_DIR/Calendar"
mkdir -p "$folder"
day=$(date +%Y%m%d)
n=0
for subject in "Alpha review" "O'Neil & Co call" "Gamma plan" "Zoë's wrap-up"; do
  n=$((n + 1))
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nBEGIN:VEVENT\r\nUID:row%s\r\nDTSTART:%sT%02d0000\r\nDTEND:%sT%02d3000\r\nSUMMARY:%s\r\nCATEGORIES:Internal,Development\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$n" "$day" $((7 + 2 * n)) "$day" $((7 + 2 * n)) "$subject" >"$folder/row$n.ics"
done

"$bin/hl-calendar" >"$work/calendar.log" 2>&1 &
calendar_pid=$!
pid=$calendar_pid
c=$(find_window "Calendar - Calendar") || fail "no calendar window"
"$bin/HLReporting" >"$work/reporting.log" 2>&1 &
reporting_pid=$!
pid=$reporting_pid
r=$(search_window 300 --name "^Horalind for Outlook Reporting .+") || fail "no report window"
sleep 2
shot "$r" report-deleted-row-before.png

# the second appointment deleted in the calendar window
pid=$calendar_pid
click "$c" 460 103   # the second appointment of the list
key "$c" Delete
q=$(find_window "Calendar") || fail "no question before the deletion"
answer_box "$q" Return || fail "the question before the deletion stays"
within "$HL_WAIT_LIMIT" bash -c "[ ! -e '$folder/row2.ics' ]" || fail "the appointment was not deleted"
pid=$reporting_pid

# its row's subject changed in the report window
click "$r" 160 101   # its subject, the second row of the sheet
xdotool type --delay 30 "Renamed by O'Neil"
key "$r" Return
message "after the edit" report-deleted-row-message.png
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the reporting program ended"
shot "$r" report-deleted-row-after.png
ls "$folder" | grep -q row2 && fail "the deleted appointment was written back"

# the fourth appointment's file removed from the calendar folder; its row is not touched
rm "$folder/row4.ics"

# OK reports the two other rows and says the fourth was not reported
click "$r" 712 432   # OK
message "before the report" report-deleted-row-question.png
message "about the row left out" report-deleted-row-left-out.png
within "$HL_WAIT_LIMIT" bash -c "[ \"\$(sqlite3 '$db' 'select count(*) from tblReports')\" = 2 ]" || fail "the reports database holds $(sqlite3 "$db" 'select count(*) from tblReports') rows"
subjects=$(sqlite3 "$db" "select strSubject from tblReports order by strSubject" | paste -sd'|')
[ "$subjects" = "Alpha review|Gamma plan" ] || fail "reported: $subjects"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the reporting program ended after the report"
shot "$r" report-deleted-row-reported.png
ls "$folder" | grep -q row4 && fail "the deleted appointment was written back"
echo "report of a deleted row: ok"
