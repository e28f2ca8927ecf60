#!/usr/bin/env bash
# A report that fails half-way, under Xvfb: four appointments of today in the calendar,
# HLReporting attached to it, OK pressed. The failure is said in a plain message with Retry
# and Cancel, pictured (the error report would end the program), the program goes on, and
# Retry once the condition is mended reports the rest: the reports database then holds each
# row exactly once and every appointment carries its report date.
#   disk-full     the file database on a small tmpfs in a private mount namespace (root): the
#                 disk fills after the second row was stored; space is freed before Retry
#   file-deleted  the database file deleted before OK; Retry without it says so again, Retry
#                 after it is put back reports every row
#   server-stopped  the server database of a throw-away PostgreSQL server, stopped (fast) after
#                 the second row was stored; started again before Retry
# Every process started here is ended by its id.
# Usage: report_faults.sh MODE BIN_DIR FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
mode="$1"
if [ "$mode" = disk-full ] && [ -z "${HL_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "a real full disk needs a tmpfs mount (root): skipped"; exit 77; }
  exec unshare -m env HL_IN_NAMESPACE=1 "$0" "$@"
fi
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$2" && pwd)
first_settings=$(realpath "$3")
shots="${4:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in "$bin/hl-calendar" "$bin/HLReporting" "$first_settings"; do
  [ -x "$p" ] || { echo "no $p"; exit 1; }
done
src=$(cd "$(dirname "$0")/../.." && pwd)

make_sandbox
calendar_pid=""
pgdir=""
end_all() {
  [ -n "$calendar_pid" ] && kill "$calendar_pid" 2>/dev/null || true
  [ -n "$pgdir" ] && "$src/scripts/test-postgres.sh" stop "$pgdir" >/dev/null 2>&1 || true
  [ "$mode" = disk-full ] && umount -l "$HORALIND_DOCUMENTS_DIR/My Horalinds" 2>/dev/null || true
  end_sandbox
}
trap end_all EXIT
use_home_under "$work"
start_xvfb

fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; tail -c 3000 "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.3; }
# see WHAT PICTURE: the next message box of the reporting program, pictured; the box is left
# open in $box.
see() {
  box=$(find_window "Horalind for Outlook Reporting" 300) || fail "no message $1"
  sleep 0.3
  shot "$box" "$2"
}
# message WHAT PICTURE [KEY]: the same, answered with KEY (Return unless given).
message() {
  see "$1" "$2"
  answer_box "$box" "${3:-Return}" || fail "the message $1 stays"
}
alive() { kill -0 "$pid" 2>/dev/null || fail "the reporting program ended: $1"; }

folder="$HORALIND_DOCUMENTS_DIR/My Horalinds"
db="$folder/Horalind3.mdb"
if [ "$mode" = server-stopped ]; then
  command -v psql >/dev/null || { echo "no PostgreSQL client: skipped"; exit 77; }
  # outside the sandbox, which the server's own user may not enter
  pgdir=$(mktemp -d /tmp/hl-e2e-pg.XXXXXX)
  "$src/scripts/test-postgres.sh" start "$pgdir" >"$work/pg.env" 2>"$work/pg.log" || { cat "$work/pg.log"; echo "no PostgreSQL server: skipped"; exit 77; }
  port=$(cat "$pgdir/port")
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
  server="Provider=SQLOLEDB.1;Persist Security Info=True;User ID=postgres;Password=;Data Source=127.0.0.1,$port;Connect Timeout=5"
  "$first_settings" --server "$server" "$bin/CreateDBHL.sql" hl_e2e_reports >"$work/setup.log" 2>&1 || fail "first setup failed"
  pg() { psql "host=127.0.0.1 port=$port user=postgres dbname=hl_e2e_reports" -v ON_ERROR_STOP=1 -qAt -c "$1"; }
  rows() { pg 'select count(*) from tblReports'; }
  subjects() { pg "select strSubject from tblReports order by strSubject" | paste -sd'|'; }
else
  "$first_settings" >"$work/setup.log" 2>&1 || fail "first setup failed"
  [ -f "$db" ] || fail "no database at $db"
  rows() { sqlite3 "$db" 'select count(*) from tblReports'; }
  subjects() { sqlite3 "$db" "select strSubject from tblReports order by strSubject" | paste -sd'|'; }
fi

case "$mode" in
disk-full)
  # the database folder on a tmpfs of its own, seen by this script's processes only
  mount --make-rprivate /
  cp -a "$folder" "$work/folder-copy"
  mount -t tmpfs -o size=4m tmpfs "$folder"
  cp -a "$work/folder-copy/." "$folder/"
  ;;
server-stopped)
  pg "CREATE FUNCTION hl_slow() RETURNS trigger AS \$\$ BEGIN IF NEW.strSubject = 'Gamma plan' THEN PERFORM pg_sleep(30); END IF; RETURN NEW; END \$\$ LANGUAGE plpgsql"
  pg "CREATE TRIGGER hl_slow BEFORE INSERT ON tblReports FOR EACH ROW EXECUTE FUNCTION hl_slow()"
  ;;
esac

cal="$HORALIND_MAILBOX_DIR/Calendar"
mkdir -p "$cal"
day=$(date +%Y%m%d)
n=0
for subject in "Alpha review" "Beta call" "Gamma plan" "Zoë's wrap-up"; do
  n=$((n + 1))
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nBEGIN:VEVENT\r\nUID:row%s\r\nDTSTART:%sT%02d0000\r\nDTEND:%sT%02d3000\r\nSUMMARY:%s\r\nCATEGORIES:Internal,Development\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$n" "$day" $((7 + 2 * n)) "$day" $((7 + 2 * n)) "$subject" >"$cal/row$n.ics"
done
stamped() { grep -l X-HORALIND-BILLING-INFORMATION "$cal"/*.ics 2>/dev/null | wc -l; }

# The third row takes its time in the database (a trigger that counts for some seconds), so
# that the fault comes after the second row was stored.
slow_third() {
  sqlite3 "$db" "CREATE TRIGGER hl_slow BEFORE INSERT ON tblReports WHEN NEW.strSubject = 'Gamma plan' BEGIN
    SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 40000000) SELECT x FROM c); END"
}
[ "$mode" = disk-full ] && slow_third

"$bin/hl-calendar" >"$work/calendar.log" 2>&1 &
calendar_pid=$!
pid=$calendar_pid
find_window "Calendar - Calendar" >/dev/null || fail "no calendar window"
"$bin/HLReporting" >"$work/reporting.log" 2>&1 &
pid=$!
r=$(search_window 300 --name "^Horalind for Outlook Reporting .+") || fail "no report window"
sleep 2
shot "$r" "report-$mode-before.png"

case "$mode" in
disk-full)
  click "$r" 712 432   # OK
  message "before the report" "report-$mode-question.png"
  within "$HL_WAIT_LIMIT" bash -c "[ \"\$(sqlite3 '$db' 'select count(*) from tblReports')\" = 2 ]" || fail "the first two rows were not stored: $(rows)"
  # the disk fills while the third row is on its way
  dd if=/dev/zero of="$folder/filler" bs=4k status=none 2>/dev/null || true
  dd if=/dev/zero of="$folder/filler2" bs=512 status=none 2>/dev/null || true
  see "about the full disk" "report-$mode-message.png"
  alive "at the message"
  [ "$(rows)" = 2 ] || fail "at the message the database holds $(rows) rows"
  [ "$(stamped)" = 2 ] || fail "at the message $(stamped) appointments carry a report date"
  # space freed, then Retry reports the two other rows
  rm -f "$folder/filler" "$folder/filler2"
  sqlite3 "$db" "DROP TRIGGER hl_slow"
  answer_box "$box" Return || fail "Retry was not taken"
  ;;
server-stopped)
  click "$r" 712 432   # OK
  message "before the report" "report-$mode-question.png"
  within "$HL_WAIT_LIMIT" bash -c "[ \"\$(psql 'host=127.0.0.1 port=$port user=postgres dbname=hl_e2e_reports' -qAt -c 'select count(*) from tblReports')\" = 2 ]" || fail "the first two rows were not stored: $(rows)"
  # the server stops while the third row is on its way
  as_owner "$pgbin/pg_ctl" -D "$pgdir/data" -w stop -m fast >>"$work/pg.log" 2>&1 || fail "the server did not stop"
  see "about the stopped server" "report-$mode-message.png"
  alive "at the message"
  [ "$(stamped)" = 2 ] || fail "at the message $(stamped) appointments carry a report date"
  # the server started again, then Retry reports the two other rows
  as_owner "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
    -o "-p $port -k $pgdir -c listen_addresses=127.0.0.1 -c fsync=off" start >>"$work/pg.log" 2>&1 || fail "the server did not start again"
  [ "$(rows)" = 2 ] || fail "after the stop the database holds $(rows) rows"
  pg "DROP TRIGGER hl_slow ON tblReports"
  answer_box "$box" Return || fail "Retry was not taken"
  ;;
file-deleted)
  cp "$db" "$work/backup.mdb"
  rm "$db"
  click "$r" 712 432
  message "before the report" "report-$mode-question.png"
  message "about the deleted file" "report-$mode-message.png"   # Retry, the file still gone
  alive "after the first Retry"
  message "about the file still gone" "report-$mode-message2.png" Escape   # Cancel: the window stays
  sleep 1
  alive "after Cancel"
  [ "$(stamped)" = 0 ] || fail "$(stamped) appointments carry a report date without a database"
  cp "$work/backup.mdb" "$db"
  click "$r" 712 432
  message "before the second report" "report-$mode-question2.png"
  ;;
esac

# Every row once, every appointment stamped; the question after a whole report is answered
# Yes (the window stays).
message "after the report" "report-$mode-done.png"
within "$HL_WAIT_LIMIT" bash -c "[ \"\$(grep -l X-HORALIND-BILLING-INFORMATION '$cal'/*.ics | wc -l)\" = 4 ]" || fail "$(stamped) appointments carry a report date"
[ "$(subjects)" = "Alpha review|Beta call|Gamma plan|Zoë's wrap-up" ] || fail "reported: $(subjects)"
sleep 1
alive "after the report"
shot "$r" "report-$mode-reported.png"
echo "report fault $mode: ok"
