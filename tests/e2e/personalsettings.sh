# Sourced by the scripts that drive the built HLPersonalSettings under Xvfb in a temporary
# home with the calendar running: takes their arguments BIN_DIR MAKE_DATABASE HL_CALENDAR
# [SCREENSHOT_DIR], makes the sandbox $work (REGISTRY_DIR, when set, names the registry's
# folder in it), starts Xvfb and gives the window's helpers. At exit the programs, Xvfb and
# the sandbox go (after the caller's end_more, when it defines one).
. "$(dirname "$0")/xvfb.sh"
program_folder=$(cd "$1" && pwd)
bin="$program_folder/HLPersonalSettings"
make_database=$(realpath "$2")
calendar=$(realpath "$3")
shots="${4:-}"
[ -z "$shots" ] || shots=$(realpath "$shots")
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }

work=$(mktemp -d)
pid=""
cal=""
xvfb=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$cal" ] && kill "$cal" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  ! declare -F end_more >/dev/null || end_more
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" HORALIND_DATABASE_DIR="$work/db" HORALIND_DOCUMENTS_DIR="$work/home/Documents"
export HORALIND_REGISTRY_DIR="$work/${REGISTRY_DIR:-registry}" HORALIND_MAILBOX_DIR="$work/mailbox" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
start_xvfb

settings="$HORALIND_REGISTRY_DIR/HKEY_CURRENT_USER/Software/Veltrani/Horalind for Outlook/Settings/values.json"
title="Horalind for Outlook Personal Settings"

# A button's centre in the window, from its place in twips (15 twips a pixel here).
click() { xdotool mousemove --window "$1" $(( ($2 + $4 / 2) / 15 )) $(( ($3 + $5 / 2) / 15 )) click 1; sleep 0.3; }
click_ok() { click "$1" 5640 3600 1575 405; }
click_cancel() { click "$1" 7320 3600 1575 405; }
click_more() { click "$1" 3840 3600 1575 405; }
# The tick box of the first value of the list.
tick_first() { xdotool mousemove --window "$1" 18 27 click 1; sleep 0.3; }
# A registry value's data as the store's file holds it (JSON text: a line break is \r\n).
value_of() { grep -A1 "\"$1\": {" "$settings" | sed -n 's/^ *"data": "\(.*\)",\{0,1\}$/\1/p'; }
# Whether a box titled like the window shows over it.
two_shown() { [ "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l)" -ge 2 ]; }

# start_calendar: the calendar the user has open.
start_calendar() {
  "$calendar" >"$work/calendar.log" 2>&1 &
  cal=$!
  pid=$cal search_window 100 --name "Calendar" >/dev/null || { echo "no calendar window"; cat "$work/calendar.log"; exit 1; }
}
