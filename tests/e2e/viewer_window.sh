#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb on a month of reports: the window of the version 11
# components and of the version 9 components comes up titled "Cubrano for Excel", a second
# start while one runs ends at once, and a picture of each window (with the customers and
# tasks laid out) is saved.
# Usage: viewer_window.sh BIN_DIR DRIVER [SCREENSHOT_DIR]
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
[ -f "$HORALIND_DATABASE_DIR/OutlookHoralind.cub" ] || { echo "no cube file"; exit 1; }

for versions in 11 9; do
  export HORALIND_OWC_VERSIONS="$versions"
  "$bin" "$HORALIND_DATABASE_DIR" >"$work/run$versions.log" 2>&1 &
  pid=$!
  find_window "Cubrano for Excel" >/dev/null || { echo "no viewer window ($versions)"; cat "$work/run$versions.log"; exit 1; }
  # a second start while the first runs ends at once, without a window of its own
  start=$(date +%s)
  timeout 20 "$bin" "$HORALIND_DATABASE_DIR" >/dev/null 2>&1 || { echo "the second start did not end by itself"; exit 1; }
  [ "$(xdotool search --onlyvisible --name '^Cubrano for Excel$' | wc -l)" = 1 ] || { echo "a second window"; exit 1; }
  kill -0 "$pid" || { echo "the first instance ended"; exit 1; }
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  [ $(( $(date +%s) - start )) -lt 20 ]
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    "$driver" shot "$HORALIND_DATABASE_DIR" "$shots/viewer-$versions.png" || { echo "no picture ($versions)"; exit 1; }
  fi
done
echo "viewer windows ok"
