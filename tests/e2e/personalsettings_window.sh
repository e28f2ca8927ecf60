#!/usr/bin/env bash
# The built HLPersonalSettings under Xvfb in a temporary home, started as the add-in's
# Settings button starts it (from the program folder, with the argument "False", not
# waited for), with the calendar running:
#  1. a new user on a file database: the window "Horalind for Outlook Personal Settings"
#     opens online; a value ticked and OK: the process ends and the registry holds the
#     personal settings with that value;
#  2. the same user again: a tick cleared and Cancel: the process ends and the registry is
#     as it was;
#  3. a database folder that holds no database: the window opens offline with its notice
#     and the question; No, then Cancel ends it, the registry as it was.
# Usage: personalsettings_window.sh BIN_DIR MAKE_DATABASE HL_CALENDAR [SCREENSHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/personalsettings.sh"

"$make_database" "$HORALIND_DATABASE_DIR"
start_calendar

# 1. a new user: online, one value ticked, OK
cd "$program_folder"
"$bin" False >"$work/run1.log" 2>&1 &
pid=$!
cd - >/dev/null
w=$(find_window "$title" 300) || { echo "no settings window"; cat "$work/run1.log"; exit 1; }
sleep 0.5
tick_first "$w"
if [ -n "$shots" ]; then
  click_more "$w"
  import -window "$w" "$shots/personalsettings-online-more.png" 2>/dev/null || true
fi
click_ok "$w"
wait_end || exit 1
[ -f "$settings" ] || { echo "OK wrote no personal settings"; cat "$work/run1.log"; exit 1; }
[ "$(value_of ReportChoice)" = "2" ] || { echo "report choice $(value_of ReportChoice)"; exit 1; }
[ "$(value_of ReportValue)" = "$HORALIND_DATABASE_DIR/" ] || { echo "report value $(value_of ReportValue)"; exit 1; }
list=$(value_of MetadataList)
[ "$list" = 'Customer:Acme;\r\n' ] || { echo "stored lists: $(printf %q "$list")"; exit 1; }

# 2. again: a tick cleared, Cancel
before=$(md5sum "$settings" | cut -d' ' -f1)
"$bin" False >"$work/run2.log" 2>&1 &
pid=$!
w=$(find_window "$title" 300) || { echo "no settings window the second time"; cat "$work/run2.log"; exit 1; }
sleep 0.5
tick_first "$w"
click_cancel "$w"
wait_end || exit 1
[ "$(md5sum "$settings" | cut -d' ' -f1)" = "$before" ] || { echo "Cancel changed the registry"; exit 1; }

# 3. no database where the settings point: offline, No, Cancel
mv "$HORALIND_DATABASE_DIR/Horalind3.mdb" "$work/elsewhere.mdb"
"$bin" False >"$work/run3.log" 2>&1 &
pid=$!
q=$(find_window "$title" 300) || { echo "no offline window"; cat "$work/run3.log"; exit 1; }
# the question comes over the window: its box, titled with the program title too
wait_for "a question over the offline window" two_shown || exit 1
box=$(xdotool search --onlyvisible --name "^$title\$" | tail -1)
answer_box "$box" Escape || exit 1
w=$(find_window "$title" 300) || { echo "the offline window went"; exit 1; }
if [ -n "$shots" ]; then import -window "$w" "$shots/personalsettings-offline.png" 2>/dev/null || true; fi
click_cancel "$w"
wait_end || exit 1
[ "$(md5sum "$settings" | cut -d' ' -f1)" = "$before" ] || { echo "the offline run changed the registry"; exit 1; }
echo "personalsettings e2e: ok"
