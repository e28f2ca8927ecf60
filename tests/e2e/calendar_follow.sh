#!/usr/bin/env bash
# The calendar with the built add-in (and, for the bars, the built HLToolbar) under Xvfb, in a
# temporary home with the first settings (the test tool FIRST_SETTINGS) and the add-in
# registered (hl-calendar --register). The driver runs the calendar's windows and drives them
# with xdotool, a scenario per run, each in a fresh calendar folder:
#   window   an open appointment window while a sync tool replaces its file by rename
#   deleted  an open appointment window whose file another program deletes
#   bars     the toolbar program's bar, the add-in's bar and the task pane on one occurrence
#            and on a plain appointment, picks from each in turn, the window closed
#   periods  a 70-day item, a 400-day item and a series of 3-day trips in every day and week
#   cancelled  an open occurrence that another program cancels, kept as an appointment of its
#            own or closed at the save
#   title    the title follows the Subject field; a pick in the pane of the value it shows is no
#            change
#   closepick  a pick in the add-in's bar at once after an appointment window was saved and
#            closed, on a plain appointment and an occurrence
# CALENDAR_SCENARIOS chooses the scenarios (all but cancelled, title and closepick unless set).
# Every process started here is ended by its id.
# Usage: calendar_follow.sh BIN_DIR DRIVER FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$1" && pwd)
driver=$(realpath "$2")
first_settings=$(realpath "$3")
shots="${4:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in hl-calendar HLAddin.so HLToolbar; do [ -e "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done

work=$(mktemp -d)
xvfb=""
dpid=""
cleanup() {
  [ -n "$dpid" ] && kill -9 "$dpid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

use_home_under "$work"
start_xvfb
settle_calendar "$first_settings" "$bin"

status=0
for scenario in ${CALENDAR_SCENARIOS:-window deleted bars periods}; do
  rm -rf "$HORALIND_MAILBOX_DIR/Calendar" "$XDG_CACHE_HOME"
  mkdir -p "$HORALIND_MAILBOX_DIR/Calendar"
  "$driver" "$scenario" "$shots" "$bin/HLToolbar" >"$work/$scenario.log" 2>&1 &
  dpid=$!
  rc=0
  wait "$dpid" || rc=$?
  dpid=""
  # A toolbar program the driver started ends with the calendar it attached to.
  if [ "$rc" = 0 ]; then
    echo "$scenario: ok"
  else
    echo "$scenario: failed ($rc)"
    grep -v "propagateSizeHints\|does not support raise" "$work/$scenario.log" | tail -40
    status=1
  fi
done
exit $status
