#!/usr/bin/env bash
# scripts/first-run.sh under Xvfb in a temporary home, as a new user meets it:
#  1. no database: the database choice (a new file database), then the common settings
#     window closed by Cancel: the run stops with its line;
#  2. the next run asks for the common settings again (the window, no choice now): Cancel
#     stops it the same way;
#  3. the common settings saved (the helper writes them): the next run passes on to the
#     personal settings; Cancel there stops the run with its line;
#  4. the next run asks for the personal settings again, without the common settings.
# Usage: first_run_cancel.sh BIN_DIR MAKE_DATABASE HL_CALENDAR
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/first-run.sh"
build=$(cd "$1/.." && pwd)
make_database=$(realpath "$2")
calendar=$(realpath "$3")

make_sandbox
cal=""
trap '[ -n "$cal" ] && kill "$cal" 2>/dev/null; end_sandbox' EXIT
export HORALIND_MAILBOX_DIR="$work/mailbox" QT_QPA_PLATFORM=xcb build
rmdir "$HORALIND_DATABASE_DIR"  # a new user has no database folder yet
start_xvfb

common=" Horalind for Outlook Common Settings"
personal="Horalind for Outlook Personal Settings"
common_line="The common settings were not saved; run this again to set them up."
personal_line="The personal settings were not saved; run this again to choose them."

# One run of the script in the background; its output in $work/runN.log.
run() { bash -c '. "$0"' "$script" >"$work/run$1.log" 2>&1 & pid=$!; }
# The run ended, failing, with this line last.
ended_with() {
  wait_end
  [ "$(tail -n1 "$work/run$1.log")" = "$2" ] || { echo "run $1 did not stop with: $2"; cat "$work/run$1.log"; exit 1; }
}
cancel_common() { xdotool mousemove --window "$1" 728 237 click 1; }
cancel_personal() { xdotool mousemove --window "$1" $(( (7320 + 1575 / 2) / 15 )) $(( (3600 + 405 / 2) / 15 )) click 1; }

# 1. no database: the choice, a new file database, the window cancelled
run 1
w=$(find_window "Database connection") || { echo "no database choice"; cat "$work/run1.log"; exit 1; }
answer_box "$w" Return || exit 1
w=$(find_window "$common") || { echo "no common settings window"; cat "$work/run1.log"; exit 1; }
sleep 1
cancel_common "$w"
ended_with 1 "$common_line"
[ -f "$HORALIND_DATABASE_DIR/Horalind3.mdb" ] || { echo "no database made"; exit 1; }

# 2. asked again: the window at once, cancelled again
run 2
w=$(find_window "$common") || { echo "the common settings were not asked again"; cat "$work/run2.log"; exit 1; }
sleep 1
cancel_common "$w"
ended_with 2 "$common_line"

# 3. the common settings saved: on to the personal settings, cancelled there
"$make_database" "$HORALIND_DATABASE_DIR"
"$calendar" >"$work/calendar.log" 2>&1 &
cal=$!
pid=$cal search_window 100 --name "Calendar" >/dev/null || { echo "no calendar window"; cat "$work/calendar.log"; exit 1; }
run 3
w=$(find_window "$personal" 300) || { echo "no personal settings window"; cat "$work/run3.log"; exit 1; }
sleep 0.5
cancel_personal "$w"
ended_with 3 "$personal_line"
grep -q "HLCommonSettings" "$work/run3.log" && { echo "the saved common settings were asked again"; cat "$work/run3.log"; exit 1; }

# 4. asked again from the personal settings
run 4
w=$(find_window "$personal" 300) || { echo "the personal settings were not asked again"; cat "$work/run4.log"; exit 1; }
sleep 0.5
cancel_personal "$w"
ended_with 4 "$personal_line"
grep -q "HLCommonSettings" "$work/run4.log" && { echo "the common settings were asked again"; exit 1; }
echo "first-run e2e: ok"
