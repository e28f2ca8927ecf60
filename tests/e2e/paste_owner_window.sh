#!/usr/bin/env bash
# Pastes from programs that answer as some programs do, under Xvfb:
#  1. the calendar's appointment window with a program that answers its requests in turn with a
#     short text and with a text over every limit (1,100,000 characters on one line): Ctrl+V, the
#     context menu's Paste and a middle click in Notes and in Subject. Each paste asks once: the
#     short answers land, the long ones are refused with a message, nothing over a limit is
#     saved;
#  2. the same window with a program that answers each request after 3 s: while it has not
#     answered, the window answers keys (the Subject typed shows in the title at once, the
#     context menus of Notes, Subject and Start open at once); the paste into Notes lands once
#     it answered, where the cursor is then; the one into Subject, typed into meanwhile, is
#     dropped with a message;
#  3. a list of HLCommonSettings with the slow program: its list box opens while the paste
#     waits, and the pasted text is saved.
# The times of the window's answers are written to the log with their limit: generous (a loaded
# machine), where the window used to wait for the copying program (3 s each, up to a minute).
# Every process started here is ended by its id.
# Usage: paste_owner_window.sh BIN_DIR E2E_DIR [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
e2e_args "${1:?}" "${2:?}" "${3:-}" -- "{bin}/hl-calendar" "{bin}/HLCommonSettings" "{e2e}/hl_e2e_clipboard_owner"
owner_sandbox
export HORALIND_DATABASE_DIR="$work/db" HORALIND_PROGRAM_DIR="$bin"

# What the window may take to answer a key while the copying program takes 3 s.
limit_ms=2000
echo "limit of the window's answer while the copying program waits 3000 ms: $limit_ms ms"
short="Åsa O'Neil & Co – 12€"
fail() { { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; tail -c 2000 "$f"; done; } >&2; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.2; }
key() { xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }
now() { date +%s%N; }
ms() { echo $(( ($(now) - $1) / 1000000 )); }
alive() { kill -0 "$pid" 2>/dev/null || fail "the program ended: $1"; }
# copy ARGS...: a program owns the clipboard and the selection as ARGS say.
copy() {
  uncopy
  "$e2e/hl_e2e_clipboard_owner" "$@" >"$work/owner.out" 2>"$work/owner.log" &
  owner=$!
  within "$HL_WAIT_LIMIT" grep -qx owned "$work/owner.out" || fail "the clipboard helper owns no clipboard"
}
uncopy() { [ -z "$owner" ] || { kill "$owner"; wait "$owner" 2>/dev/null || true; owner=""; }; }
requests() { grep -c '^request' "$work/owner.log" || true; }
answered() { [ "$(requests)" = "$1" ]; }
refused_shot=paste-owner-refused.png
# menu_ms WINDOW X Y [BUTTON]: right-clicks (or clicks with BUTTON) X,Y of WINDOW and prints
# the milliseconds until a new window of the program shows (the context menu, a list box's
# list), or fails after 10 s.
menu_ms() {
  local before start shown
  before=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort | paste -sd,)
  start=$(now)
  xdotool mousemove --window "$1" "$2" "$3" click "${4:-3}"
  while :; do
    shown=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort | paste -sd,)
    [ "$shown" != "$before" ] && break
    [ "$(ms "$start")" -lt 10000 ] || fail "no context menu at $2,$3"
    sleep 0.02
  done
  ms "$start"
}
# title_ms TEXT: the milliseconds until the appointment window's title holds TEXT.
title_ms() {
  local start
  start=$(now)
  until xdotool getwindowname "$a" | grep -qF "$1"; do
    [ "$(ms "$start")" -lt 20000 ] || fail "the title never showed $1: $(xdotool getwindowname "$a")"
    sleep 0.02
  done
  ms "$start"
}

long="$work/long.txt"
python3 -c "
import sys
part = 'Åsa O\'Neil & Co – 12€ notes '
open(sys.argv[1], 'w', encoding='utf-8').write((part * (1100000 // len(part) + 1))[:1100000])" "$long"

# 1. a program whose answers alternate between the short and the long text
open_review "$bin" || fail "the appointment window did not open"
copy --alternate-file "$long" "$short"
# the notes: Ctrl+V (short), the menu's Paste (long), a middle click (short)
click "$a" 400 300; key "$a" ctrl+End
key "$a" ctrl+v
within 20 answered 1 || fail "Ctrl+V asked $(requests) times"
sleep 0.5
key "$a" Return
click "$a" 400 300 3; sleep 0.3; xdotool key p
refused Calendar "of the menu's Paste in Notes"
click "$a" 400 420 2
within 20 answered 3 || fail "the middle click in Notes made $(requests) requests in all"
sleep 0.5
# the subject: Ctrl+V (long), the menu's Paste (short), a middle click (long)
click "$a" 400 48; key "$a" End
key "$a" ctrl+v
refused Calendar "of Ctrl+V in Subject"
click "$a" 400 48; key "$a" End
xdotool key --delay 30 space
click "$a" 400 48 3; sleep 0.3; xdotool key p
within 20 answered 5 || fail "the menu's Paste in Subject made $(requests) requests in all"
click "$a" 600 48 2
refused Calendar "of the middle click in Subject"
alive "the pastes"
[ "$(requests)" = 6 ] || fail "six pastes asked $(requests) times"
shot "$a" paste-owner-alternating.png
key "$a" ctrl+s
within 60 holds "^SUMMARY:Review $short" || fail "the pasted subject is not saved: $(saved | head -c 2000)"
within 60 holds "^DESCRIPTION:$short\\\\n$short.\?$" || fail "the pasted notes are not saved: $(saved | head -c 2000)"
[ "$(stat -c %s "$calendar/paste.ics")" -lt 4096 ] || fail "the calendar file holds the long text ($(stat -c %s "$calendar/paste.ics") bytes)"
echo "alternating answers: 6 pastes, 6 requests; the short ones saved, the long ones refused"

# 2. a program that answers each request after 3 s
copy --wait 3000 "$short"
click "$a" 400 300; key "$a" ctrl+End; key "$a" Return
start=$(now)
key "$a" ctrl+v
# while it waits: a key typed into Subject shows in the title, and the notes' menu opens
click "$a" 400 48; key "$a" End
xdotool key --delay 0 exclam
typed=$(title_ms "$short!")
menu=$(menu_ms "$a" 400 300)
xdotool key Escape
# the menu of Start, a line field of the window that is no text editor of its own
start_menu=$(menu_ms "$a" 300 76)
sleep 0.3; shot root paste-owner-slow-start-menu.png
xdotool key Escape
echo "slow program: a key in Subject in the title after $typed ms, the notes' menu after $menu ms, Start's after $start_menu ms (limit $limit_ms ms)"
shot "$a" paste-owner-slow-waiting.png
[ "$typed" -lt "$limit_ms" ] && [ "$menu" -lt "$limit_ms" ] && [ "$start_menu" -lt "$limit_ms" ] || fail "the window waited for the copying program"
# the paste lands in the notes once the program answered, at the notes' cursor
within 20 answered 1 || fail "no request"
sleep 3.5
# the Subject's menu opens at once too, and its Paste lands 3 s later at the cursor then
menu=$(menu_ms "$a" 400 48)
echo "slow program: the Subject's menu after $menu ms (limit $limit_ms ms)"
[ "$menu" -lt "$limit_ms" ] || fail "the Subject's menu waited for the copying program"
xdotool key p
key "$a" End
xdotool type --delay 30 " and"
# the text comes after Subject was changed: it does not go into what was typed meanwhile
refused Calendar "of the paste into Subject changed while it came"
key "$a" ctrl+s
within 60 holds "^SUMMARY:Review $short! and.\?$" || fail "the subject typed while the paste came is not saved as typed: $(saved | head -c 2000)"
within 60 holds "^DESCRIPTION:$short\\\\n$short\\\\n$short" || fail "the slow paste into Notes is not saved: $(saved | head -c 2000)"
shot "$a" paste-owner-slow-landed.png
echo "slow program: $(ms "$start") ms from Ctrl+V to both pastes saved"
kill "$pid"; wait_end || fail "the calendar did not end"

# 3. a list of the common settings with the slow program
open_list_settings "$bin" || fail "the settings window did not open"
copy --wait 3000 "$short"
click "$s" 100 76   # cell A2 of the Customer list
key "$s" ctrl+v
box=$(menu_ms "$s" 728 298 1)   # the list box "Count costs by" opens
echo "settings list: the list box opened after $box ms while the paste waited (limit $limit_ms ms)"
shot "$s" paste-owner-settings-waiting.png
[ "$box" -lt "$limit_ms" ] || fail "the settings window waited for the copying program"
xdotool key Escape
sleep 3.5
shot "$s" paste-owner-settings-landed.png
# the other list and the choice a first save needs
settle_list_settings
click "$s" 728 205   # OK
wait_end || fail "the settings program did not end after OK"
[ "$end_status" = 0 ] || fail "the settings program ended with $end_status"
customers=$(stored_customers)
[ "$customers" = "$short" ] || fail "customers stored: ${customers:0:200}"
echo "paste owners: ok"
