#!/usr/bin/env bash
# Pasting into the text editors of the built programs under Xvfb, on a display where no program
# owns the clipboard or the selection (as at the start of a session), then with a program that
# copied a text with letters beyond ASCII:
#  1. the calendar's appointment window: Subject typed, then in Notes Ctrl+V, Shift+Insert, a
#     middle click and the context menu's Paste; the calendar keeps running and the typed
#     subject is saved; a real paste lands whole in the saved notes;
#  2. the mail window the calendar shows for a program's error report: the same in its body;
#  3. HLCubeViewer's save-report dialog: the description editor's Paste button and Ctrl+V, in the
#     edit view and in the HTML view; a real paste lands in the description.
# Every process started here is ended by its id.
# Usage: paste_window.sh BIN_DIR E2E_DIR [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
e2e_args "${1:?}" "${2:?}" "${3:-}" -- "{bin}/hl-calendar" "{bin}/HLCubeViewer" "{e2e}/hl_e2e_clipboard_owner" "{e2e}/hl_e2e_error_mail_driver" "{e2e}/hl_e2e_viewer_driver"
owner_sandbox
export HORALIND_PROGRAM_DIR="$bin"

copied="Åsa O'Neil & Co – 12€"
fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
alive() { sleep 0.4; kill -0 "$pid" 2>/dev/null || fail "the program ended: $1"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.2; }
key() { xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }

# paste_every_way WINDOW X Y WHAT: the editor at X,Y of WINDOW gets Ctrl+V, Shift+Insert, a
# middle click and the context menu's Paste (its accelerator P, then Escape for a menu whose
# Paste is off); the program $pid must outlive each.
paste_every_way() {
  click "$1" "$2" "$3"
  key "$1" ctrl+v; alive "Ctrl+V in $4"
  key "$1" shift+Insert; alive "Shift+Insert in $4"
  click "$1" "$2" "$3" 2; alive "middle click in $4"
  click "$1" "$2" "$3" 3; sleep 0.3
  xdotool key p; sleep 0.2; xdotool key Escape; alive "the context menu's Paste in $4"
}
# copy TEXT: a program owns the clipboard and the selection with TEXT from now on.
copy() {
  "$e2e/hl_e2e_clipboard_owner" "$1" >"$work/owner.out" 2>"$work/owner.log" &
  owner=$!
  wait_for "the clipboard's owner" grep -qx owned "$work/owner.out" || fail "the clipboard helper owns no clipboard"
}
uncopy() { kill "$owner"; wait "$owner" 2>/dev/null || true; owner=""; }

# 1. the appointment window
open_review "$bin" || fail "the appointment window did not open"
# the subject typed as a person types it, then every paste into Notes
click "$a" 400 48; key "$a" End
xdotool type --delay 30 " with O'Neil"
paste_every_way "$a" 400 300 "Notes"
shot "$a" paste-appointment-nothing-copied.png
# a real paste, from the clipboard and from the selection
copy "$copied"
click "$a" 400 300; key "$a" ctrl+End; key "$a" ctrl+v; alive "a real Ctrl+V in Notes"
key "$a" Return; click "$a" 400 300 2; alive "a real middle click in Notes"
uncopy
key "$a" ctrl+v; alive "Ctrl+V in Notes once the copying program ended"
shot "$a" paste-appointment-copied.png
key "$a" ctrl+s; sleep 1
alive "saving"
grep -q "SUMMARY:Review with O'Neil" "$calendar/paste.ics" || fail "the typed subject is not saved: $(cat "$calendar/paste.ics")"
[ "$(grep -c "$copied" "$calendar/paste.ics" || true)" = 1 ] && grep -q "DESCRIPTION:$copied\\\\n$copied" "$calendar/paste.ics" \
  || fail "the pasted notes are not saved whole: $(cat "$calendar/paste.ics")"

# 2. the mail window of an error report, shown by the running calendar
"$e2e/hl_e2e_error_mail_driver" >"$work/failing.log" 2>&1 &
failing=$!
box=$(find_window "Horalind for Outlook Reporting") || fail "no error report"
answer_box "$box" Return || fail "the error report stays"
m=$(find_window "Error in Horalind for Outlook Reporting .* - Message") || fail "no mail window"
wait "$failing" || true
sleep 0.5
geometry=$(xdotool getwindowgeometry "$m" | awk '/Geometry/ { print $2 }')
paste_every_way "$m" $(( ${geometry%x*} / 2 )) $(( ${geometry#*x} / 2 )) "the mail's body"
shot "$m" paste-mail-nothing-copied.png
kill "$pid"; wait_end || fail "the calendar did not end"

# 3. the viewer's description editor, in the save-report dialog
export HORALIND_DATABASE_DIR="$work/db"
make_cube "$e2e/hl_e2e_viewer_driver"
HORALIND_OWC_VERSIONS=11 "$bin/HLCubeViewer" "$HORALIND_DATABASE_DIR" >"$work/viewer.log" 2>&1 &
pid=$!
v=$(find_window "Cubrano for Excel") || fail "no viewer window"
sleep 1
click "$v" 160 409  # Save report
d=$(find_window "Save report") || fail "no save-report dialog"
sleep 0.5
# in the dialog: the editor's Paste button at 173,106, the HTML view's button at 453,106 (the
# edit view's takes its place there), the editor below them
paste_button() { click "$d" 173 106; alive "the Paste button in $1"; }
paste_button "the edit view"
paste_every_way "$d" 360 260 "the description"
click "$d" 453 106; sleep 0.3
paste_button "the HTML view"
click "$d" 360 260; key "$d" ctrl+v; alive "Ctrl+V in the HTML view"
click "$d" 453 106; sleep 0.3
shot "$d" paste-description-nothing-copied.png
# a real paste through the button and through Ctrl+V, then the report saved with it
copy "$copied"
click "$d" 360 260; key "$d" ctrl+End; paste_button "the edit view, with a text copied"
key "$d" Return; key "$d" ctrl+v; alive "a real Ctrl+V in the description"
uncopy
shot "$d" paste-description-copied.png
click "$d" 300 21
xdotool type --delay 30 "Pasted notes"
key "$d" Return
report="$HORALIND_DATABASE_DIR/ReportsXP/OutlookHoralind/Pasted notes.txt"
wait_for "the saved report" test -f "$report" || fail "the report was not saved"
[ "$(grep -o "${copied//&/&amp;}" "$report" | wc -l)" = 2 ] || fail "the description does not hold the two pastes: $(cat "$report")"
alive "saving the report"
kill "$pid"; wait_end || fail "the viewer did not end"
echo "paste ok"
