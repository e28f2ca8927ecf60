#!/usr/bin/env bash
# scripts/run-calendar.sh as a user on a fresh machine meets it, under Xvfb in a temporary
# home whose first settings are made by the test tool FIRST_SETTINGS:
#  1. a calendar of another mailbox runs, and the calendar of this mailbox runs without the
#     add-in (as a settings program leaves it): the script ends only this mailbox's calendar,
#     which comes back with the add-in's bar (screenshot); the other one runs on untouched;
#  2. run again while this mailbox's calendar runs with the add-in: it runs on, nothing ends;
#  3. hl-calendar --register with no DISPLAY at all.
# Every process started here is ended by its id.
# Usage: run_calendar_window.sh SOURCE_DIR BUILD_DIR FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
bin="$build/bin"
first_settings=$(realpath "$3")
shots="${4:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in hl-calendar HLAddin.so; do [ -e "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done

work=$(mktemp -d)
pid=""
other=""
mine=""
script=""
xvfb=""
cleanup() {
  for p in $script $mine $other; do kill -9 "$p" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

use_home_under "$work"
mkdir -p "$HORALIND_MAILBOX_DIR/Calendar" "$work/other/Calendar"

fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
alive() { kill -0 "$1" 2>/dev/null; }
# The calendar of this mailbox answers on its socket and runs every registered add-in.
runs_with_addin() { [ -z "$("$bin/hl-calendar" --end-if-addins-missing 2>&1)" ]; }

# 3 first: no display at all, before the first settings (nothing of the mailbox is needed).
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$bin/hl-calendar" --register "$bin/HLAddin.so" >"$work/register.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "--register without a display ended with status $status"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$bin/hl-calendar" --unregister "$bin/HLAddin.so" >>"$work/register.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "--unregister without a display ended with status $status"
echo "register and unregister without a display: ok"

start_xvfb
# run-calendar.sh builds in a folder of its own over the suite's programs (see build_folder_over).
build_folder=$(build_folder_over "$build")
"$first_settings" >"$work/setup.log" 2>&1 || fail "first setup failed"

# 1. Both calendars run, neither with the add-in (it is not registered yet).
mkdir -p "$work/other/Inbox"
HORALIND_MAILBOX_DIR="$work/other" "$bin/hl-calendar" Inbox >>"$work/other.log" 2>&1 &
other=$!
pid=$other
find_window "Inbox - Calendar" >/dev/null || fail "the other mailbox's calendar did not open"
"$bin/hl-calendar" >>"$work/mine.log" 2>&1 &
mine=$!
pid=$mine
find_window "Calendar - Calendar" >/dev/null || fail "this mailbox's calendar did not open"

BUILD_DIR="$build_folder" "$source_dir/scripts/run-calendar.sh" >"$work/run1.log" 2>&1 &
script=$!
wait_for "the end of this mailbox's calendar" eval '! alive "$mine"' || true
alive "$mine" && fail "this mailbox's calendar, without the add-in, was not ended"
mine=""
pid=$script
# The script's process becomes the calendar; its window shows once it listens on its socket.
w=$(find_window "Calendar - Calendar" 600) || fail "no window of the calendar started by run-calendar.sh"
runs_with_addin || fail "the calendar runs without the add-in after run-calendar.sh"
alive "$other" || fail "the other mailbox's calendar was ended"
grep -q "was ended" "$work/run1.log" || fail "run-calendar.sh did not say that it ended the calendar"
sleep 1.5
shot "$w" run-calendar-with-bar.png
echo "run-calendar.sh beside another mailbox's calendar, this one's without the add-in: ok"

# 2. Run again: the calendar with the add-in runs on and gets a window; nothing else ends.
before=$script
BUILD_DIR="$build_folder" "$source_dir/scripts/run-calendar.sh" >"$work/run2.log" 2>&1 || fail "the second run failed"
alive "$before" || fail "the second run ended the calendar that had the add-in"
alive "$other" || fail "the second run ended the other mailbox's calendar"
grep -q "was ended" "$work/run2.log" && fail "the second run ended a calendar"
echo "run-calendar.sh with the add-in already running: ok"
echo "run-calendar e2e: ok"
