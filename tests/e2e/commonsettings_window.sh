#!/usr/bin/env bash
# The built HLCommonSettings under Xvfb in a temporary home:
#  1. an empty database folder: the database choice ("Database connection") appears; closing
#     it shows the message, closing that ends the process, and nothing is written;
#  2. the choice answered with Enter (a new file database): the settings window
#     " Horalind for Outlook Common Settings" appears; Cancel ends the process and leaves the
#     database as it was.
# Usage: commonsettings_window.sh BIN_DIR [SCREENSHOT.png]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin="$1/HLCommonSettings"
shot="${2:-}"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }

work=$(mktemp -d)
pid=""
xvfb=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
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
xdotool windowfocus --sync "$w" key --clearmodifiers Escape
m=$(find_window "Horalind for Outlook Common Settings") || { echo "no message after the closed choice"; cat "$work/run1.log"; ls -A "$HORALIND_DATABASE_DIR"; exit 1; }
xdotool windowfocus --sync "$m" key --clearmodifiers Return
wait_end
if [ -n "$(ls -A "$HORALIND_DATABASE_DIR")" ]; then echo "the folder is not empty:"; ls -A "$HORALIND_DATABASE_DIR"; exit 1; fi

# 2. a new file database, the window, closed
"$bin" >"$work/run2.log" 2>&1 &
pid=$!
w=$(find_window "Database connection") || { echo "no database choice"; exit 1; }
xdotool windowfocus --sync "$w" key --clearmodifiers Return
w=$(find_window " Horalind for Outlook Common Settings") || { echo "no settings window"; cat "$work/run2.log"; exit 1; }
[ -f "$HORALIND_DATABASE_DIR/Horalind3.mdb" ] || { echo "no database made"; exit 1; }
sleep 1
before=$(md5sum "$HORALIND_DATABASE_DIR/Horalind3.mdb" | cut -d' ' -f1)
if [ -n "$shot" ]; then import -window "$w" "$shot" 2>/dev/null || true; fi
# Cancel, as the user ends without saving (the button's centre, 728 x 237 pixels in)
xdotool mousemove --window "$w" 728 237 click 1
wait_end
after=$(md5sum "$HORALIND_DATABASE_DIR/Horalind3.mdb" | cut -d' ' -f1)
[ "$before" = "$after" ] || { echo "closing the window changed the database"; exit 1; }
echo "commonsettings e2e: ok"
