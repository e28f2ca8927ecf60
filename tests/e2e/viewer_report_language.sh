#!/usr/bin/env bash
# A team's cube is built in the language of whoever reported last. A report saved on a cube
# built by a German user opens with the same numbers once an English user's report has built
# the cube again (the built cube builder, run as its user runs it); a field that the cube built
# again no longer has (the list "Task" lost its caption) is named in a message of the built
# viewer, pictured and answered with the keyboard, and the window stays.
# Usage: viewer_report_language.sh BIN_DIR DRIVER [SCREENSHOT_DIR]
set -euo pipefail
bin="$1"
driver="$2"
shots="${3:-}"
[ -x "$bin/HLCube" ] && [ -x "$bin/HLCubeViewer" ] || { echo "no programs in $bin"; exit 1; }
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xvfb.sh"
make_sandbox
export QT_QPA_PLATFORM=xcb HORALIND_OWC_VERSIONS=11
start_xvfb
folder="$HORALIND_DATABASE_DIR"
field() { grep "^$1: " "$2" | head -1 | cut -d' ' -f2-; }

# a German user's cube, and a report saved on it
LC_ALL=de_DE.UTF-8 make_cube "$driver"
LC_ALL=de_DE.UTF-8 "$driver" save "$folder" "Stunden je Kunde" >"$work/save.log" 2>&1 \
  || { echo "the report was not saved"; cat "$work/save.log"; exit 1; }
[ "$(field measures "$work/save.log")" = "Stunden|Kosten" ] || { echo "the cube was not built in German"; cat "$work/save.log"; exit 1; }
saved=$(field totals "$work/save.log")
case "$saved" in *none* | "" | *"|0.00"* | "0.00|"*) echo "the saved report shows no numbers: $saved"; exit 1 ;; esac

# an English user's report builds the cube again; the report opens with its numbers
rebuild() {
  LC_ALL=en_US.UTF-8 QT_QPA_PLATFORM=offscreen timeout $((HL_WAIT_LIMIT * 2)) "$bin/HLCube" >"$work/rebuild.log" 2>&1 \
    || { echo "the cube was not built again"; cat "$work/rebuild.log"; exit 1; }
}
rebuild
LC_ALL=en_US.UTF-8 timeout $((HL_WAIT_LIMIT * 2)) "$driver" totals "$folder" >"$work/open.log" 2>&1 \
  || { echo "the report was not opened"; cat "$work/open.log"; exit 1; }
[ "$(field measures "$work/open.log")" = "Hours|Rate" ] || { echo "the cube was not built in English"; cat "$work/open.log"; exit 1; }
[ "$(field totals "$work/open.log")" = "$saved" ] || { echo "the report shows other numbers than saved ($saved)"; cat "$work/open.log"; exit 1; }
! grep -q '^message: ' "$work/open.log" || { echo "a message where all fields were found"; cat "$work/open.log"; exit 1; }

# the list "Task" loses its caption: the cube built again has no such field, and says so
sqlite3 "$folder/Horalind3.mdb" "UPDATE tblMetaLists SET strMetaListCaption = '' WHERE strMetaListCaption = 'Task'"
rebuild
LC_ALL=en_US.UTF-8 timeout $((HL_WAIT_LIMIT * 2)) "$driver" totals "$folder" >"$work/gone.log" 2>&1 \
  || { echo "the report was not opened without its field"; cat "$work/gone.log"; exit 1; }
grep -q '^message: The cube does not have these fields of the report; the report is shown without them: Task$' "$work/gone.log" \
  || { echo "the missing field is not named"; cat "$work/gone.log"; exit 1; }
[ "$(field totals "$work/gone.log")" = "$saved" ] || { echo "the report without its field shows other totals"; cat "$work/gone.log"; exit 1; }

# the same in the built viewer: the message box comes, is answered, and the window stays
LC_ALL=en_US.UTF-8 "$bin/HLCubeViewer" "$folder" >"$work/viewer.log" 2>&1 &
pid=$!
titled() {
  for w in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$w")" = "Cubrano for Excel" ] && echo "$w"
  done
  return 0
}
box=""
until=$((SECONDS + HL_WAIT_LIMIT))
while [ "$SECONDS" -lt "$until" ] && kill -0 "$pid" 2>/dev/null; do
  ws=$(titled)
  if [ "$(echo "$ws" | grep -c .)" -ge 2 ]; then
    box=$(for w in $ws; do eval "$(xdotool getwindowgeometry --shell "$w")"; echo "$((WIDTH * HEIGHT)) $w"; done | sort -n | head -1 | cut -d' ' -f2)
    break
  fi
  sleep 0.1
done
[ -n "$box" ] || { echo "no message in the viewer; windows shown:"; shown_windows; cat "$work/viewer.log"; exit 1; }
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  sleep 0.5
  import -window "$box" "$shots/viewer-report-missing-field.png"
fi
answer_box "$box" Return || exit 1
one_window() { [ "$(titled | grep -c .)" -eq 1 ]; }
wait_for "the viewer's window alone" one_window || exit 1
kill -0 "$pid" 2>/dev/null || { echo "the viewer ended after the message"; cat "$work/viewer.log"; exit 1; }
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
echo "the report outlived the rebuild in another language"
