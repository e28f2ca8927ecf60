#!/usr/bin/env bash
# A 5 MB text of one line, copied in another program, pasted where people paste, under Xvfb:
#  1. into the Notes of the calendar's appointment window: refused with a message naming the
#     limit (the text is read no further than it); then keys typed into Notes and Save go as
#     fast as ever, and the notes saved hold what was typed;
#  2. into a cell of a list of HLCommonSettings: refused with a message; OK then saves and
#     ends at once.
# The times of the keys, Save and OK are written to the log; the limits are generous (a
# loaded machine), where the old behaviour took seconds a key and tens of seconds to save.
# Every process started here is ended by its id.
# Usage: big_paste_window.sh BIN_DIR E2E_DIR [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
e2e_args "${1:?}" "${2:?}" "${3:-}" -- "{bin}/hl-calendar" "{bin}/HLCommonSettings" "{e2e}/hl_e2e_clipboard_owner"
owner_sandbox
export HORALIND_DATABASE_DIR="$work/db" HORALIND_PROGRAM_DIR="$bin"

fail() { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; tail -c 2000 "$f"; done; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.2; }
key() { xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }
now() { date +%s%N; }
ms() { echo $(( ($(now) - $1) / 1000000 )); }
# message TITLE WHAT SHOT: the program's message box, pictured (its text is the unit tests'
# matter) and answered with Return; it must go.
message() {
  local m
  m=$(find_window "$1" 300) || fail "no message $2"
  sleep 0.3
  shot "$m" "$3"
  answer_box "$m" Return || fail "the message $2 stays"
}
# copy_big: a program owns the clipboard with the 5 MB text.
copy_big() {
  [ -z "$owner" ] || { kill "$owner"; wait "$owner" 2>/dev/null || true; }
  "$e2e/hl_e2e_clipboard_owner" --file "$big" >"$work/owner.out" 2>"$work/owner.log" &
  owner=$!
  within "$HL_WAIT_LIMIT" grep -qx owned "$work/owner.out" || fail "the clipboard helper owns no clipboard"
}

# 5 MB of one line with letters beyond ASCII, and its size in characters.
big="$work/big.txt"
python3 -c "
import sys
part = 'Åsa O\'Neil & Co – 12€ notes '
text = (part * (5 * 1024 * 1024 // len(part.encode()) + 1)).encode()[:5 * 1024 * 1024].decode('utf-8', 'ignore')
open(sys.argv[1], 'w', encoding='utf-8').write(text)
print(len(text.encode('utf-16-le')) // 2)" "$big" >"$work/big.chars"
chars=$(cat "$work/big.chars")
copy_big

# 1. Notes of the appointment window
open_review "$bin" || fail "the appointment window did not open"
click "$a" 400 300
start=$(now)
key "$a" ctrl+v
message Calendar "after the paste into Notes" big-paste-notes-message.png
echo "Notes: the paste of $chars characters refused and its message answered in $(ms "$start") ms"
kill -0 "$pid" 2>/dev/null || fail "the calendar ended at the paste"
# keys, then Save: the saved notes hold exactly the keys typed
typed="O'Neil & Co"
click "$a" 400 300
start=$(now)
xdotool type --delay 20 "$typed"
key "$a" ctrl+s
within 60 grep -q "^DESCRIPTION:O'Neil & Co" "$calendar/paste.ics" || fail "the typed notes were not saved"
keys=$(ms "$start")
start=$(now)
key "$a" End; xdotool type --delay 20 "!"
key "$a" ctrl+s
within 60 grep -q "^DESCRIPTION:O'Neil & Co!" "$calendar/paste.ics" || fail "the last key was not saved"
save=$(ms "$start")
echo "Notes: ${#typed} keys and Save in $keys ms; one more key and Save in $save ms"
shot "$a" big-paste-notes-after.png
[ "$(stat -c %s "$calendar/paste.ics")" -lt 4096 ] || fail "the calendar file holds the pasted text"
[ "$keys" -lt 20000 ] || fail "typing and saving took $keys ms"
[ "$save" -lt 10000 ] || fail "a key and Save took $save ms"
kill "$pid"; wait_end || fail "the calendar did not end"

# 2. a cell of a list of the common settings
open_list_settings "$bin" || fail "the settings window did not open"
copy_big
click "$s" 100 76   # cell A2 of the Customer list
start=$(now)
key "$s" ctrl+v
# the list's own refusal, or the field's once the read passed what any field holds
message "(HLCommonSettings|$title)" "after the paste into a list" big-paste-cell-message.png
echo "List: the paste of $chars characters refused and its message answered in $(ms "$start") ms"
kill -0 "$pid" 2>/dev/null || fail "the settings program ended at the paste"
click "$s" 100 76
xdotool type --delay 20 "O'Neil & Co"
key "$s" Return
settle_list_settings
shot "$s" big-paste-cell-after.png
start=$(now)
click "$s" 728 205   # OK
wait_end || fail "the settings program did not end after OK"
ok=$(ms "$start")
echo "List: OK saved and ended in $ok ms"
[ "$end_status" = 0 ] || fail "the settings program ended with $end_status"
customers=$(stored_customers)
[ "$customers" = "O'Neil & Co" ] || fail "customers stored: ${customers:0:200}"
[ "$ok" -lt 15000 ] || fail "OK took $ok ms"
echo "big paste: ok"
