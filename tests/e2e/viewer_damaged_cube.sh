#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb on folders whose only cube file is damaged (an endless view
# where the facts belong, a text file, a cube without a name): within a second one message box,
# naming the file, stays until it is answered; answered, the program ends. A picture of each
# box is saved.
# The processor time the program used until the message is printed; it is under a second,
# and only seconds of it (a file read without end) fail here: the time on the clock until the
# message depends on what else the machine runs.
# Usage: viewer_damaged_cube.sh BIN_DIR DRIVER [SCREENSHOT_DIR]
set -euo pipefail
bin="$1/HLCubeViewer"
driver="$2"
shots="${3:-}"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xvfb.sh"
make_sandbox
export QT_QPA_PLATFORM=xcb
start_xvfb

make_cube "$driver"
good="$HORALIND_DATABASE_DIR/OutlookHoralind.cub"

for kind in view text noname; do
  folder="$work/O'Neil & Co $kind"
  mkdir -p "$folder"
  if [ "$kind" = view ]; then
    cp "$good" "$folder/OutlookHoralind.cub"
    sqlite3 "$folder/OutlookHoralind.cub" "DROP TABLE cube_facts; CREATE VIEW cube_facts AS WITH RECURSIVE r(n) AS
      (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS d0 FROM r"
  elif [ "$kind" = noname ]; then
    cp "$good" "$folder/OutlookHoralind.cub"
    sqlite3 "$folder/OutlookHoralind.cub" "UPDATE cube_header SET cube_name = ''"
  else
    echo "Hours of O'Neil & Co, not a cube" >"$folder/OutlookHoralind.cub"
  fi
  start=$(date +%s%N)
  "$bin" "$folder" >"$work/$kind.log" 2>&1 &
  pid=$!
  # the box: a dialog window of the program (the main window is titled "Cubrano for Excel")
  box=""
  until=$((SECONDS + HL_WAIT_LIMIT))
  while [ "$SECONDS" -lt "$until" ]; do
    for w in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
      [ "$(xdotool getwindowname "$w")" != "Cubrano for Excel" ] && { box="$w"; break; }
    done
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$box" ] || { echo "no message ($kind) within $HL_WAIT_LIMIT s; windows shown:"; shown_windows; cat "$work/$kind.log"; exit 1; }
  shown=$(( ($(date +%s%N) - start) / 1000000 ))
  used=$(cpu_ms "$pid")
  [ "$used" -lt 5000 ] || { echo "the program used $used ms of processor time before the message ($kind)"; exit 1; }
  # the box stays while it is read: the program's timers do not end it
  sleep 1.5
  kill -0 "$pid" 2>/dev/null || { echo "the program ended under its message ($kind)"; exit 1; }
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window "$box" "$shots/viewer-damaged-$kind.png"
  fi
  # answered with No (no error mail), the program ends
  answer_box "$box" n || exit 1
  wait_end || { echo "($kind)"; cat "$work/$kind.log"; exit 1; }
  echo "$kind: message after $shown ms, $used ms of processor time"
done
echo "damaged cubes refused"
