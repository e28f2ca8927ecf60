#!/usr/bin/env bash
# The built viewer's description window under Xvfb: the information button of the version
# 11 window opens the description of a report as a second window beside the main window,
# and a picture of the screen with both is saved.
# Usage: viewer_description.sh VIEWER_DRIVER DESCRIPTION_DRIVER [SCREENSHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
driver="$1"
description="$2"
shots="${3:-}"
[ -z "$shots" ] || { mkdir -p "$shots"; shots=$(realpath "$shots"); }

make_sandbox
export HORALIND_OWC_VERSIONS=11
start_xvfb

make_cube "$driver"

QT_QPA_PLATFORM=xcb "$description" "$HORALIND_DATABASE_DIR" >"$work/run.log" 2>&1 &
pid=$!
# the main window and the description window, both under the program's title
count=0
until=$((SECONDS + HL_WAIT_LIMIT))
while [ "$SECONDS" -lt "$until" ]; do
  count=$(xdotool search --onlyvisible --name '^Cubrano for Excel$' 2>/dev/null | wc -l || true)
  [ "$count" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ "$count" = 2 ] || { echo "no description window beside the main window ($count windows)"; shown_windows; cat "$work/run.log"; exit 1; }
# the page is written new, in a folder of its own in the temporary folder
page=$(ls "$HORALIND_TEMP_DIR"/OLReportDesc-*/OLReportDesc.htm 2>/dev/null | head -n 1)
[ -s "$page" ] || { echo "no description file"; ls -lR "$HORALIND_TEMP_DIR"; exit 1; }
grep -q 'color="#c00000"' "$page" || { echo "the description lost its quotes"; exit 1; }
sleep 1
if [ -n "$shots" ]; then
  import -window root "$shots/viewer-description.png" 2>/dev/null || { echo "no picture"; exit 1; }
fi
kill "$pid"; wait_end || exit 1
echo "description window ok"
