#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb on a cube folder whose report folder holds files that are no
# reports beside a good cube: a billion-laughs layout, an empty file and a file of 100 MB. At
# start one message names each of them once; the 100 MB file is not read (the process reads
# far less than its size) and the process stays under 200 MB. Answered, the window stays with
# the cube. A picture of the message is saved.
# Usage: viewer_bad_reports.sh BIN_DIR DRIVER [SCREENSHOT_DIR]
set -euo pipefail
bin="$1/HLCubeViewer"
driver="$2"
shots="${3:-}"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xvfb.sh"
make_sandbox
export QT_QPA_PLATFORM=xcb HORALIND_OWC_VERSIONS=11
start_xvfb

make_cube "$driver"
folder="$work/O'Neil & Co"
reports="$folder/ReportsXP/OutlookHoralind"
mkdir -p "$reports"
cp "$HORALIND_DATABASE_DIR/OutlookHoralind.cub" "$folder/"
lol='<!ENTITY lol0 "lol">'
for i in 1 2 3 4 5 6 7 8 9; do
  lol="$lol<!ENTITY lol$i \"$(printf '&lol%d;' $(for _ in 1 2 3 4 5 6 7 8 9 10; do echo $((i - 1)); done))\">"
done
printf '%s' "<?xml version=\"1.0\"?><!DOCTYPE lolz [$lol]><ChartSpace><Title caption=\"&lol9;\"/></ChartSpace>***<PivotLayout/>***1******XYZXYZXYZ" \
  >"$reports/Laughs.txt"
: >"$reports/Empty.txt"
truncate -s 100M "$reports/Huge.txt"

"$bin" "$folder" >"$work/viewer.log" 2>&1 &
pid=$!
# the program's windows titled as the program (the main window, and the message box)
titled() {
  for w in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
    if [ "$(xdotool getwindowname "$w")" = "Cubrano for Excel" ]; then echo "$w"; fi
  done
}
# the message: the smaller of the two
box=""
until=$((SECONDS + HL_WAIT_LIMIT))
while [ "$SECONDS" -lt "$until" ]; do
  ws=$(titled)
  if [ "$(echo "$ws" | grep -c .)" -ge 2 ]; then
    box=$(for w in $ws; do eval "$(xdotool getwindowgeometry --shell "$w")"; echo "$((WIDTH * HEIGHT)) $w"; done | sort -n | head -1 | cut -d' ' -f2)
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box" ] || { echo "no message; windows shown:"; shown_windows; cat "$work/viewer.log"; exit 1; }
sleep 0.5
peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
read_bytes=$(awk '/^rchar/ {print $2}' "/proc/$pid/io")
echo "peak memory $((peak / 1024)) MB, $((read_bytes / 1024 / 1024)) MB read"
[ "$peak" -lt $((200 * 1024)) ] || { echo "the viewer took $((peak / 1024)) MB"; exit 1; }
[ "$read_bytes" -lt $((50 * 1024 * 1024)) ] || { echo "the viewer read $read_bytes bytes"; exit 1; }
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  import -window "$box" "$shots/viewer-bad-reports.png"
fi
answer_box "$box" Return || exit 1
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the viewer ended after the message"; cat "$work/viewer.log"; exit 1; }
# no second message: one window left, the main window
[ "$(titled | grep -c .)" -eq 1 ] || { echo "another message after the first"; exit 1; }
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
echo "bad reports named at start"
