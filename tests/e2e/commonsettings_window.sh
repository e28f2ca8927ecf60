#!/usr/bin/env bash
# The built HLCommonSettings under Xvfb in a temporary home:
#  1. an empty database folder: the database choice ("Database connection") appears; closing
#     it shows the message, closing that ends the process with a failure status, and nothing
#     is written;
#  2. the choice answered with Enter (a new file database): the settings window
#     " Horalind for Outlook Common Settings" appears; Cancel ends the process and leaves the
#     database as it was;
#  3. a connection file that names a server which takes the connection and never answers: a
#     window names the server; Escape cancels the wait, the reason comes, then the logon with
#     the file's server; its Cancel ends the program with the message, the file unchanged;
#  4. a damaged database: a message naming it (not the error report), closed, ends the
#     program with a failure status.
# Usage: commonsettings_window.sh BIN_DIR [SCREENSHOT.png]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin="$1/HLCommonSettings"
shot="${2:-}"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }

work=$(mktemp -d)
pid=""
xvfb=""
silent=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "$silent" ] && kill "$silent" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" HORALIND_DATABASE_DIR="$work/db" HORALIND_DOCUMENTS_DIR="$work/home/Documents"
export HORALIND_REGISTRY_DIR="$work/registry" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_xvfb

# 1. empty folder, the choice closed
"$bin" >"$work/run1.log" 2>&1 &
pid=$!
w=$(find_window "Database connection") || { echo "no database choice"; cat "$work/run1.log"; exit 1; }
# Escape closes the dialog like its close box (no window manager runs here)
answer_box "$w" Escape || exit 1
m=$(find_window "Horalind for Outlook Common Settings") || { echo "no message after the closed choice"; cat "$work/run1.log"; ls -A "$HORALIND_DATABASE_DIR"; exit 1; }
answer_box "$m" Return || exit 1
wait_end || exit 1
[ "$end_status" != 0 ] || { echo "the end after the message was taken for a success"; cat "$work/run1.log"; exit 1; }
if [ -n "$(ls -A "$HORALIND_DATABASE_DIR")" ]; then echo "the folder is not empty:"; ls -A "$HORALIND_DATABASE_DIR"; exit 1; fi

# 2. a new file database, the window, closed
"$bin" >"$work/run2.log" 2>&1 &
pid=$!
w=$(find_window "Database connection") || { echo "no database choice"; cat "$work/run2.log"; exit 1; }
answer_box "$w" Return || exit 1
w=$(find_window " Horalind for Outlook Common Settings") || { echo "no settings window"; cat "$work/run2.log"; exit 1; }
[ -f "$HORALIND_DATABASE_DIR/Horalind3.mdb" ] || { echo "no database made"; exit 1; }
sleep 1
before=$(md5sum "$HORALIND_DATABASE_DIR/Horalind3.mdb" | cut -d' ' -f1)
if [ -n "$shot" ]; then import -window "$w" "$shot" 2>/dev/null || true; fi
# Cancel, as the user ends without saving (the button's centre, 728 x 237 pixels in)
xdotool mousemove --window "$w" 728 237 click 1
wait_end || exit 1
after=$(md5sum "$HORALIND_DATABASE_DIR/Horalind3.mdb" | cut -d' ' -f1)
[ "$before" = "$after" ] || { echo "closing the window changed the database"; exit 1; }
[ "$end_status" = 0 ] || { echo "Cancel ended with status $end_status"; exit 1; }

# find_new_window NAME SEEN...: a visible window with this name that is none of SEEN.
find_new_window() {
  local name="$1" until=$((SECONDS + HL_WAIT_LIMIT)); shift
  while [ "$SECONDS" -lt "$until" ]; do
    for w in $(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null || true); do
      case " $* " in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
    done
    kill -0 "$pid" 2>/dev/null || { echo "the program ended; windows shown:" >&2; shown_windows >&2; return 1; }
    sleep 0.1
  done
  echo "no new window \"$name\" within $HL_WAIT_LIMIT s; windows shown:" >&2; shown_windows >&2
  return 1
}
title="Horalind for Outlook Common Settings"

# 3. a server that takes the connection and never answers
perl -MIO::Socket::INET -e '$s = IO::Socket::INET->new(Listen => 5, LocalAddr => "127.0.0.1", LocalPort => 0, Proto => "tcp") or die "$!";
  $| = 1; print $s->sockport, "\n"; sleep 600' >"$work/port" &
silent=$!
wait_for "the listener's port" test -s "$work/port" || exit 1
port=$(cat "$work/port")
[ -n "$port" ] || { echo "no listener"; exit 1; }
rm -f "$HORALIND_DATABASE_DIR/Horalind3.mdb"
# A time-out of ten minutes: only a wait that is not cancelled takes it, however loaded the machine.
printf 'Provider=SQLOLEDB.1;Persist Security Info=True;Password=s3cret;User ID=ann;Data Source=127.0.0.1,%s;Initial Catalog=reports;Connect Timeout=600' "$port" \
  >"$HORALIND_DATABASE_DIR/HoralindConnection.txt"
file_before=$(md5sum "$HORALIND_DATABASE_DIR/HoralindConnection.txt" | cut -d' ' -f1)
started=$(date +%s)
"$bin" >"$work/run3.log" 2>&1 &
pid=$!
w=$(find_new_window "$title") || { echo "no window naming the server"; cat "$work/run3.log"; exit 1; }
if [ -n "$shot" ]; then import -window "$w" "${shot%.png}-connecting.png" 2>/dev/null || true; fi
answer_box "$w" Escape || exit 1
m=$(find_new_window "$title" "$w") || { echo "no reason after the cancelled wait"; cat "$work/run3.log"; exit 1; }
answer_box "$m" Return || exit 1
l=$(find_new_window "$title" "$w" "$m") || { echo "no logon after the reason"; cat "$work/run3.log"; exit 1; }
if [ -n "$shot" ]; then import -window "$l" "${shot%.png}-logon.png" 2>/dev/null || true; fi
answer_box "$l" Escape || exit 1
e=$(find_new_window "$title" "$w" "$m" "$l") || { echo "no message after the cancelled logon"; cat "$work/run3.log"; exit 1; }
answer_box "$e" Return || exit 1
wait_end || exit 1
[ $(($(date +%s) - started)) -lt 500 ] || { echo "the cancelled wait took the whole time-out"; exit 1; }
[ "$(md5sum "$HORALIND_DATABASE_DIR/HoralindConnection.txt" | cut -d' ' -f1)" = "$file_before" ] || { echo "the connection file changed"; exit 1; }
kill "$silent" 2>/dev/null || true
silent=""
rm -f "$HORALIND_DATABASE_DIR/HoralindConnection.txt"

# 4. a damaged database: the message, closed, a failure status
head -c 8192 /dev/urandom >"$HORALIND_DATABASE_DIR/Horalind3.mdb"
"$bin" >"$work/run4.log" 2>&1 &
pid=$!
r=$(find_new_window "$title") || { echo "no message"; cat "$work/run4.log"; exit 1; }
if [ -n "$shot" ]; then import -window "$r" "${shot%.png}-error.png" 2>/dev/null || true; fi
answer_box "$r" Escape || exit 1
wait_end || exit 1
[ "$end_status" != 0 ] || { echo "the end after the error report was taken for a success"; cat "$work/run4.log"; exit 1; }
echo "commonsettings e2e: ok"
