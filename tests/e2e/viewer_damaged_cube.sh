#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb on folders whose only cube file is damaged (an endless view
# where the facts belong, a text file, a cube without a name): one plain message box, naming
# the file, stays until it is answered; answered, the program ends. Then a folder with a
# damaged cube listed before a good one: one message, and the program stays with the good
# cube. A picture of each box is saved.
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

# the program's windows titled as the program (the main window, and a message box)
titled() {
  for w in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Cubrano for Excel" ] && echo "$w"
  done
  return 0
}
# the message box: the smaller of two windows titled so, looked for while the program runs
message_box() {
  local ws until=$((SECONDS + HL_WAIT_LIMIT))
  while [ "$SECONDS" -lt "$until" ]; do
    ws=$(titled)
    if [ "$(echo "$ws" | grep -c .)" -ge 2 ]; then
      for w in $ws; do eval "$(xdotool getwindowgeometry --shell "$w")"; echo "$((WIDTH * HEIGHT)) $w"; done | sort -n | head -1 | cut -d' ' -f2
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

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
  box=$(message_box) || { echo "no message ($kind) within $HL_WAIT_LIMIT s; windows shown:"; shown_windows; cat "$work/$kind.log"; exit 1; }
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
  # answered, the program ends: its only cube cannot be shown
  answer_box "$box" Return || exit 1
  wait_end || { echo "($kind)"; cat "$work/$kind.log"; exit 1; }
  echo "$kind: message after $shown ms, $used ms of processor time"
done

# A damaged cube listed before a good one: named once, the good one shown, the program stays.
folder="$work/O'Neil & Co both"
mkdir -p "$folder"
echo "Hours of O'Neil & Co, not a cube" >"$folder/Archive.cub"
cp "$good" "$folder/Work.cub"
"$bin" "$folder" >"$work/both.log" 2>&1 &
pid=$!
box=$(message_box) || { echo "no message (damaged before good) within $HL_WAIT_LIMIT s; windows shown:"; shown_windows; cat "$work/both.log"; exit 1; }
[ -n "$shots" ] && import -window "$box" "$shots/viewer-damaged-before-good.png"
answer_box "$box" Return || exit 1
# no second message while the window fills its tree and binds the good cube: the main window
# alone, for two seconds
for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || { echo "the program ended beside a good cube"; cat "$work/both.log"; exit 1; }
  [ "$(titled | grep -c .)" -le 1 ] || { echo "a second message"; exit 1; }
  sleep 0.1
done
[ -n "$shots" ] && import -window "$(titled | head -1)" "$shots/viewer-good-after-damaged.png"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
echo "damaged cube before a good one named once"
echo "damaged cubes refused"
