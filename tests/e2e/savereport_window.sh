#!/usr/bin/env bash
# The viewer's save-report dialog under Xvfb: a month of reports made into a cube, the dialog
# opened from the main window, filled, pictured and saved; the report file must follow. Once
# more in a cube folder whose path holds ";", a quote and umlauts.
# Usage: savereport_window.sh VIEWER_DRIVER SAVE_DRIVER [SCREENSHOT_DIR]
set -euo pipefail
viewer_driver="$1"
save_driver="$2"
shots="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xvfb.sh"

make_sandbox
start_xvfb

make_cube "$viewer_driver"

png="$work/save-report.png"
QT_QPA_PLATFORM=xcb HORALIND_OWC_VERSIONS=11 timeout 60 "$save_driver" "$HORALIND_DATABASE_DIR" "$png" >"$work/save.log" 2>&1 \
  || { echo "the save dialog run failed ($?)"; cat "$work/save.log"; exit 1; }
[ -s "$png" ] || { echo "no picture of the dialog"; exit 1; }
f="$HORALIND_DATABASE_DIR/ReportsXP/OutlookHoralind/Hours per customer.txt"
[ -f "$f" ] || { echo "no report file"; ls -R "$HORALIND_DATABASE_DIR"; exit 1; }
grep -q 'XYZMonthXYZCustomersXYZ$' "$f" || { echo "the header is not in the file"; exit 1; }
grep -q '<b>Hours per customer</b>' "$f" || { echo "the description is not in the file"; exit 1; }

# the same in a cube folder whose path holds ";", a quote and umlauts
odd="$work/Grüße;O'Neil & Co"
mkdir -p "$odd"
cp "$HORALIND_DATABASE_DIR/OutlookHoralind.cub" "$odd/"
QT_QPA_PLATFORM=xcb HORALIND_OWC_VERSIONS=11 timeout 60 "$save_driver" "$odd" "$work/save-report-odd.png" >"$work/save-odd.log" 2>&1 \
  || { echo "the save dialog run in $odd failed ($?)"; cat "$work/save-odd.log"; exit 1; }
grep -q 'data source="XXX/OutlookHoralind.cub";' "$odd/ReportsXP/OutlookHoralind/Hours per customer.txt" \
  || { echo "the report in $odd does not name its cube file quoted"; exit 1; }
if [ -n "$shots" ]; then mkdir -p "$shots"; cp "$png" "$shots/"; fi
echo "save dialog ok"
