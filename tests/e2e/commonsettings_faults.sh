#!/usr/bin/env bash
# The built HLCommonSettings under Xvfb on a new file database, as an administrator meets it:
#  1. "Tab<TAB>here" copied in another program and pasted with Ctrl+V into the Customer list,
#     whose category column is not shown: the cell takes "Tab", a message names "here";
#  2. a task typed and the cost list chosen; 4 KB in the middle of the database file
#     overwritten while the window is open, "Dmg" typed, OK: a message, and the window stays
#     with what was typed (no error report, no end); the file put back, OK saves and ends, and
#     the database holds "Tab" without a category and the tasks typed.
# Usage: commonsettings_faults.sh BIN_DIR CLIPBOARD_OWNER [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin="$1/HLCommonSettings"
clip="$2"
shots="${3:-}"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
[ -x "$clip" ] || { echo "no clipboard owner at $clip"; exit 1; }
make_sandbox
cpid=""
end_faults() {
  [ -n "$cpid" ] && kill "$cpid" 2>/dev/null || true
  end_sandbox
}
trap end_faults EXIT
export QT_QPA_PLATFORM=xcb
start_xvfb
db="$HORALIND_DATABASE_DIR/Horalind3.mdb"
title="Horalind for Outlook Common Settings"
shot() { [ -n "$shots" ] && import -window "$1" "$shots/$2" 2>/dev/null || true; }
# The settings window is still there and the program runs.
still_open() {
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "the program ended: $1"; cat "$work/run.log"; exit 1; }
  xdotool search --onlyvisible --name "^ $title\$" >/dev/null || { echo "the settings window is gone: $1"; exit 1; }
}
# A message box of the program: its window, shot, closed with Return.
message() {
  local m
  m=$(find_window "$title") || { echo "no message: $1"; cat "$work/run.log"; exit 1; }
  sleep 0.3
  shot "$m" "$2"
  answer_box "$m" Return || exit 1
}

"$bin" >"$work/run.log" 2>&1 &
pid=$!
w=$(find_window "Database connection") || { echo "no database choice"; cat "$work/run.log"; exit 1; }
answer_box "$w" Return || exit 1   # a new file database
w=$(find_window " $title") || { echo "no settings window"; cat "$work/run.log"; exit 1; }
[ -f "$db" ] || { echo "no database made"; exit 1; }
sleep 1

# 1. a paste from another program
"$clip" $'Tab\there' >"$work/clip.log" 2>&1 &
cpid=$!
wait_for "the clipboard's owner" grep -q "^owned" "$work/clip.log" || { echo "the clipboard was not filled"; cat "$work/clip.log"; exit 1; }
xdotool mousemove --window "$w" 100 76 click 1   # cell A2 of the Customer list
xdotool key --clearmodifiers ctrl+v
message "after the paste" commonsettings-paste-message.png
still_open "after the paste"
kill "$cpid" 2>/dev/null || true
wait "$cpid" 2>/dev/null || true
cpid=""

# the Task list's first value and the cost list, so that OK may save
xdotool mousemove --window "$w" 107 12 click 1   # the tab Task
sleep 0.5
xdotool mousemove --window "$w" 100 76 click 1
xdotool type --delay 40 "Design"
xdotool key --clearmodifiers Return
xdotool mousemove --window "$w" 728 298 click 1  # "Count costs by"
sleep 0.5
xdotool key --clearmodifiers Down Return
sleep 0.3

# 2. the database damaged while the window is open
cp "$db" "$work/whole.mdb"
size=$(stat -c %s "$db")
head -c 4096 /dev/zero | tr '\0' '\245' | dd of="$db" bs=4096 seek=$((size / 2 / 4096)) conv=notrunc status=none
cmp -s "$db" "$work/whole.mdb" && { echo "the file was not changed"; exit 1; }
xdotool mousemove --window "$w" 100 91 click 1   # below Design
xdotool type --delay 40 "Dmg"
xdotool key --clearmodifiers Return
shot "$w" commonsettings-typed.png
xdotool mousemove --window "$w" 728 205 click 1   # OK
message "at OK on the damaged database" commonsettings-damaged-message.png
still_open "after OK on the damaged database"
shot "$w" commonsettings-kept.png

# put back, OK saves what is on screen
cp "$work/whole.mdb" "$db"
xdotool mousemove --window "$w" 728 205 click 1
wait_end || exit 1
customers=$(sqlite3 "$db" "select strName || '|' || coalesce(strCategory, '') from tblMeta1 order by strName" | paste -sd' ')
tasks=$(sqlite3 "$db" "select strName from tblMeta2 order by strName" | paste -sd'|')
[ "$customers" = "Tab|" ] || { echo "customers stored: $customers"; exit 1; }
[ "$tasks" = "Design|Dmg" ] || { echo "tasks stored: $tasks"; exit 1; }
echo "commonsettings faults e2e: ok"
