#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb on folders whose only cube file is damaged (an endless view
# where the facts belong, a text file, a cube without a name): within a second one message box,
# naming the file, stays until it is answered; answered, the program ends. A picture of each
# box is saved.
# The time from the start to the message is printed; it is under a second on a quiet machine,
# and only a wait of seconds (a file read without end) fails here.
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
  for _ in $(seq 200); do
    for w in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
      [ "$(xdotool getwindowname "$w")" != "Cubrano for Excel" ] && { box="$w"; break; }
    done
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$box" ] || { echo "no message ($kind)"; cat "$work/$kind.log"; exit 1; }
  shown=$(( ($(date +%s%N) - start) / 1000000 ))
  [ "$shown" -lt 5000 ] || { echo "the message came after $shown ms ($kind)"; exit 1; }
  # the box stays while it is read: the program's timers do not end it
  sleep 1.5
  kill -0 "$pid" 2>/dev/null || { echo "the program ended under its message ($kind)"; exit 1; }
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    import -window "$box" "$shots/viewer-damaged-$kind.png"
  fi
  # answered with No (no error mail), the program ends
  xdotool windowactivate --sync "$box" key --clearmodifiers n >/dev/null 2>&1 || xdotool key n
  wait_end || exit 1
  echo "$kind: message after $shown ms"
done
echo "damaged cubes refused"
