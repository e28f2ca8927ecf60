#!/usr/bin/env bash
# Drags and pastes from programs that answer late, never, or with too much, under Xvfb with real
# pointer drags (XDND from another program) and keys:
#  1. the calendar's appointment window: a program that answers after 3 s, one that never
#     answers and one that drags 4 MB on one line, each dragged over every kind of field of the
#     window (Notes, a text editor; Start, a plain line field; Categories and Subject, the
#     suite's line fields) and dropped on each: nothing is asked of the dragging program before
#     the drop and once at it; the slow text lands where it was dropped, but not into a field
#     typed into while it came; the silent program and the 4 MB are refused with a message and
#     change nothing;
#  2. Ctrl+V held in Subject, Start and Notes against a program that never answers: one
#     message per field, however many keys;
#  3. a paste of 300 MB sent in pieces: refused once the pieces pass the limit, the calendar's
#     peak resident size staying near what it was, the copying program asked for a few pieces;
#  4. the in-cell editor of a list of HLCommonSettings: 4 MB and a 256-character name dropped on
#     it are refused, nothing changed; a short name dropped lands in the cell.
# Throughout, the window under test answers the window manager's ping: each ping's answer time
# beyond that of an idle program pinged at the same moment stays within 0.5 s, plus twice what
# the idle program took around it (what the loaded machine itself takes: a window that waited
# for the dragging program would be seconds late alone). The times are written to the log.
# Every process started here is ended by its id.
# Usage: drag_owner_window.sh BIN_DIR E2E_DIR [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
e2e_args "${1:?}" "${2:?}" "${3:-}" -- "{bin}/hl-calendar" "{bin}/HLCommonSettings" "{e2e}/hl_e2e_clipboard_owner" "{e2e}/hl_e2e_ping"
owner_sandbox
export HORALIND_DATABASE_DIR="$work/db" HORALIND_PROGRAM_DIR="$bin"
idle="" pinger=""
trap 'for p in $idle $pinger; do kill "$p" 2>/dev/null || true; done; end_owner_sandbox' EXIT

# How much longer than the idle program the window may take to answer a ping.
ping_limit_ms=500
short="Åsa O'Neil & Co – 12€"
fail() { { echo "$1"; for f in "$work"/*.log; do echo "--- $f"; tail -c 2000 "$f"; done; } >&2; exit 1; }
shot() { [ -z "$shots" ] || import -window "$1" "$shots/$2" 2>/dev/null || true; }
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.2; }
key() { xdotool windowfocus --sync "$1" key --clearmodifiers "$2"; }
asked() { grep -c '^asked for' "$work/owner.log" || true; }
refused_shot=drag-owner-refused.png
# no_message TITLE SECONDS: no message comes within SECONDS.
no_message() {
  local until=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$until" ]; do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] || fail "a second message came"
    sleep 0.2
  done
}
# owner ARGS...: the program that copied or drags, as ARGS say (the last one ended).
owner() {
  unowner
  "$e2e/hl_e2e_clipboard_owner" "$@" >"$work/owner.out" 2>"$work/owner.log" &
  owner=$!
  within "$HL_WAIT_LIMIT" grep -qxE 'owned|shown' "$work/owner.out" || fail "the helper program did not start: $*"
}
unowner() { [ -z "$owner" ] || { kill "$owner"; wait "$owner" 2>/dev/null || true; owner=""; }; }
# start_ping WINDOW NAME: pings WINDOW and the idle program's window until stop_ping NAME.
start_ping() {
  "$e2e/hl_e2e_ping" "$1" "$control" >"$work/ping-$2.out" 2>>"$work/ping.log" &
  pinger=$!
}
# stop_ping NAME LABEL: ends the pings NAME and fails when the window (LABEL) kept one waiting
# on itself. A loaded machine slows both programs alike, in bursts, where a window that waits
# for another program is slow alone: a ping may take the window 0.5 s longer than the idle
# program, plus twice the longest the idle program took within two rounds of it.
stop_ping() {
  kill "$pinger"; wait "$pinger" 2>/dev/null || true; pinger=""
  local f="$work/ping-$1.out"
  [ -s "$f" ] || fail "no ping of the $2 was answered"
  awk -v limit="$ping_limit_ms" -v name="$2" '
    { n++; app[n] = $2; idle[n] = $3; if ($2 > longest) longest = $2 }
    END {
      for (i = 1; i <= n; i++) {
        load = 0
        for (k = i - 2; k <= i + 2; k++) if (k >= 1 && k <= n && idle[k] > load) load = idle[k]
        over = app[i] - idle[i] - limit - 2 * load
        if (over > worst || i == 1) { worst = over; at = app[i] " ms, the idle program " idle[i] " ms, at most " load " ms near it" }
      }
      printf "%s: %d pings, the longest answer %d ms; nearest to its limit: %s (%d ms beyond the limit of %d ms and twice the load)\n", name, n, longest, at, worst, limit
      exit worst > 0
    }' "$f" || fail "the $2 kept a ping waiting"
}
# drag_onto WINDOW X Y HOVER...: a pointer drag from the dragging program's window, over each
# HOVER point ("X Y") of WINDOW, dropped at X,Y. Fails when the dragged text was asked for
# before the drop or more than once at it.
drag_onto() {
  local win=$1 x=$2 y=$3 src p
  shift 3
  src=$(find_window "hl drag source") || fail "no drag source"
  xdotool mousemove --window "$src" 60 40 mousedown 1
  sleep 0.2
  for p in 50 40 30 20; do xdotool mousemove --window "$src" "$p" 40; sleep 0.05; done
  within 20 grep -q "drag started" "$work/owner.log" || fail "the drag did not start"
  for p in "$@" "$x $y"; do
    # shellcheck disable=SC2086
    xdotool mousemove --window "$win" $p
    sleep 0.3
  done
  [ "$(asked)" = 0 ] || fail "the dragged text was asked for before the drop"
  xdotool mouseup 1
  within 20 grep -q "drag ended" "$work/owner.log" || fail "the drag did not end"
  within 20 [ "$(asked)" = 1 ] || fail "the drop asked $(asked) times"
}

big="$work/big.txt"
python3 -c "
import sys
part = 'Åsa O\'Neil & Co – 12€ notes '
open(sys.argv[1], 'w', encoding='utf-8').write((part * (4000000 // len(part) + 1))[:4000000])" "$big"

"$e2e/hl_e2e_clipboard_owner" --idle >"$work/idle.out" 2>"$work/idle.log" &
idle=$!
within "$HL_WAIT_LIMIT" grep -qx shown "$work/idle.out" || fail "the idle program did not start"
control=$(find_window "hl idle") || fail "no idle window"

# 1. drags onto every kind of field of the appointment window
open_review "$bin" || fail "the appointment window did not open"
start_ping "$a" calendar
notes="400 300" start="300 76" categories="400 158" subject="600 48"
hover=("$notes" "$start" "$categories" "$subject")
for field in subject start categories notes; do
  at=${!field}
  # shellcheck disable=SC2086
  {
    owner --drag --wait -1 "$short"
    drag_onto "$a" $at "${hover[@]}"
    refused Calendar "of the silent program's drop on $field"
    owner --drag --file "$big"
    drag_onto "$a" $at "${hover[@]}"
    refused Calendar "of the 4 MB drop on $field"
  }
  echo "$field: the silent program's drop and the 4 MB refused, each asked for once, at the drop"
done
# the slow program's text lands where it was dropped, in Subject and in Notes
for field in subject notes; do
  # shellcheck disable=SC2086
  { owner --drag --wait 3000 "$short"; drag_onto "$a" ${!field} "${hover[@]}"; }
  within 20 grep -q "answered" "$work/owner.log" || fail "the slow program did not answer"
  sleep 1
done
within 20 sh -c "xdotool getwindowname $a | grep -qF \"Review$short\"" || fail "the slow drop did not land in Subject: $(xdotool getwindowname "$a")"
shot "$a" drag-owner-landed.png
# dropped on Categories, which is typed into while the text comes: the text does not go into
# what was typed
owner --drag --wait 3000 "$short"
# shellcheck disable=SC2086
drag_onto "$a" $categories "${hover[@]}"
# shellcheck disable=SC2086
click "$a" $categories
xdotool type --delay 30 "Travel"
refused Calendar "of the slow drop on Categories typed into meanwhile"
unowner

# 2. Ctrl+V held against a program that never answers: one message per field
owner --wait -1 "$short"
for field in subject start notes; do
  # shellcheck disable=SC2086
  click "$a" ${!field}
  xdotool key --clearmodifiers --delay 30 --repeat 40 ctrl+v
  refused Calendar "of Ctrl+V held in $field"
done
no_message Calendar 8
echo "Ctrl+V held 40 times in Subject, Start and Notes: one message each"
unowner

# 3. 300 MB in pieces
owner --incr-bytes 300000000
click "$a" ${notes% *} ${notes#* }
rss() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$pid/status"; }
before=$(rss VmRSS)
echo 5 >"/proc/$pid/clear_refs"   # the peak starts at the resident size now
key "$a" ctrl+v
refused Calendar "of the 300 MB paste"
peak=$(rss VmHWM)
sent=$(grep '^pieces' "$work/owner.log" | tail -1 || true)
echo "300 MB in pieces: refused; resident $before kB before, peak $peak kB; the copying program sent ${sent:-no pieces}"
[ $((peak - before)) -lt 65536 ] || fail "the calendar grew by $(((peak - before) / 1024)) MB"
bytes=$(echo "$sent" | sed -n 's/.*(\([0-9]*\) bytes).*/\1/p')
[ -n "$bytes" ] && [ "$bytes" -lt 16777216 ] || fail "the paste read on: $sent"
unowner

key "$a" ctrl+s
within 60 holds "^SUMMARY:Review$short.\\?$" || fail "the subject saved is not the slow drop alone: $(saved | head -c 2000)"
within 60 holds "^DESCRIPTION:$short.\\?$" || fail "the notes saved are not the slow drop alone: $(saved | head -c 2000)"
holds "^DTSTART:$(date +%Y%m%d)T090000" || fail "the start changed: $(saved | head -c 2000)"
holds "^CATEGORIES:Travel.\?$" || fail "the categories saved are not those typed: $(saved | head -c 2000)"
[ "$(stat -c %s "$calendar/paste.ics")" -lt 4096 ] || fail "the calendar file holds a refused text"
stop_ping calendar "appointment window"
kill "$pid"; wait_end || fail "the calendar did not end"

# 4. the in-cell editor of a list
open_list_settings "$bin" || fail "the settings window did not open"
start_ping "$s" settings
name="$work/name.txt"
python3 -c "import sys; open(sys.argv[1], 'w', encoding='utf-8').write(('O\'Neil & Co Åsa ' * 20)[:256])" "$name"
# edit_cell: cell A2 of the Customer list with its editor open.
edit_cell() { click "$s" 100 76; key "$s" F2; sleep 0.2; }
for text in "$big" "$name"; do
  edit_cell
  owner --drag --file "$text"
  drag_onto "$s" 100 76 "100 100" "100 76"
  # the field's own refusal or the list's, each under its program's title
  refused "(HLCommonSettings|$title)" "of the drop of $(wc -m <"$text") characters on the cell's editor"
done
edit_cell
owner --drag "$short"
drag_onto "$s" 100 76 "100 100" "100 76"
sleep 1
key "$s" Return
shot "$s" drag-owner-cell.png
unowner
stop_ping settings "settings window"
settle_list_settings
click "$s" 728 205   # OK
wait_end || fail "the settings program did not end after OK"
[ "$end_status" = 0 ] || fail "the settings program ended with $end_status"
customers=$(stored_customers)
[ "$customers" = "$short" ] || fail "customers stored: ${customers:0:300}"
echo "drag owners: ok"
