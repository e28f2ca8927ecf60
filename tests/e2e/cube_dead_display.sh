#!/usr/bin/env bash
# HLCube started with DISPLAY naming an X server that does not exist (as when the display ends
# right after a report, which starts it): it neither aborts nor dumps core. Its messages go to
# stderr: without a reports database it says so and ends with status 1; with one it writes
# the cube and ends with 0.
# Usage: cube_dead_display.sh BIN_DIR VIEWER_DRIVER
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
cube="$(cd "$1" && pwd)/HLCube"
driver=$(realpath "$2")
[ -x "$cube" ] || { echo "no program at $cube"; exit 1; }
[ -x "$driver" ] || { echo "no viewer driver at $driver"; exit 1; }
make_sandbox
cd "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# A display number no X server holds: no socket, no lock file.
n=990
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
ulimit -c unlimited 2>/dev/null || true

# run: HLCube in the sandbox; its status in $status, its stderr in $work/err.log.
run() {
  status=0
  "$cube" >"$work/out.log" 2>"$work/err.log" || status=$?
  echo "HLCube on the display $DISPLAY that does not exist: status $status; stderr: $(cat "$work/err.log")"
  [ "$status" -lt 128 ] || { echo "HLCube ended by a signal"; exit 1; }
  if ls "$work"/core* >/dev/null 2>&1; then echo "HLCube dumped core"; exit 1; fi
}

# no reports database: a message and a status that is not 0
run
[ "$status" -ne 0 ] || { echo "HLCube ended with 0 without a database"; exit 1; }
grep -q "no reports database" "$work/err.log" || { echo "no message on stderr"; exit 1; }

# a reports database: the cube is written without the display
make_cube "$driver"
rm -f "$HORALIND_DATABASE_DIR/OutlookHoralind.cub"
run
[ "$status" -eq 0 ] || { echo "no cube built"; exit 1; }
[ -s "$HORALIND_DATABASE_DIR/OutlookHoralind.cub" ] || { echo "no cube file"; exit 1; }
echo "cube on a dead display: ok"
