# Sourced by the process tests that drive a built program under Xvfb.

# How long a wait for a window, a file or a program's end may take before the test fails:
# generous, since a machine that runs the whole suite beside other work can take many times
# what the same step takes alone. Every wait ends as soon as what it waits for is there.
HL_WAIT_LIMIT=${HL_WAIT_LIMIT:-120}

# Starts Xvfb on a display it finds free itself (two scripts started at the same moment could
# otherwise pick the same number, and one would draw on the other's server), keeps its process
# id in $xvfb for the caller's clean-up, exports DISPLAY and returns once the display answers.
# The server never resets: by default an X server starts afresh each time its last client
# leaves, which every short xdotool call is, and a program that connects while it does is
# dropped before its first request ("could not connect to display"). Its output goes to the
# sandbox $work when there is one and is shown when the server does not come up.
start_xvfb() {
  local numfile n="" until=$((SECONDS + HL_WAIT_LIMIT)) log=/dev/null
  numfile=$(mktemp)
  [ -n "${work:-}" ] && [ -d "$work" ] && log="$work/xvfb.log"
  Xvfb -displayfd 3 -noreset -screen 0 1280x900x24 -nolisten tcp 3>"$numfile" >>"$log" 2>&1 &
  xvfb=$!
  while [ "$SECONDS" -lt "$until" ]; do
    n=$(head -n1 "$numfile" 2>/dev/null | tr -dc 0-9)
    [ -n "$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    echo "Xvfb did not start (its process $(kill -0 "$xvfb" 2>/dev/null && echo runs || echo ended))"
    cat "$log"
    exit 1
  fi
  export DISPLAY=":$n"
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] || { echo "the display $DISPLAY does not answer"; cat "$log"; exit 1; }
    sleep 0.1
  done
}

# shown_windows: the names of the visible windows, one a line (for a message that says what
# the test saw instead).
shown_windows() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
    printf '  %s "%s"\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null || true)"
  done
}

# search_window [TRIES] ARGS...: the first visible window that `xdotool search ARGS` finds,
# looked for every tenth of a second while the program $pid runs, up to $HL_WAIT_LIMIT
# seconds (the old count of tries is taken as a lower bound). On failure it says on stderr
# whether the program ended and which windows it saw.
search_window() {
  local limit=$(($1 / 10 > HL_WAIT_LIMIT ? $1 / 10 : HL_WAIT_LIMIT)) until
  shift
  until=$((SECONDS + limit))
  while :; do
    w=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "no window $*: the program ended; windows shown:" >&2; shown_windows >&2; return 1
    fi
    if [ "$SECONDS" -ge "$until" ]; then
      echo "no window $* within $limit s; windows shown:" >&2
      shown_windows >&2
      return 1
    fi
    sleep 0.1
  done
}

# find_window NAME [TRIES]: the first visible window with exactly this name (see search_window).
find_window() { search_window "${2:-200}" --name "^$1\$"; }

# window_shown WINDOW: whether the window is still there and mapped.
window_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# answer_box WINDOW KEYS...: sends the keys to the message box WINDOW until it has taken them
# (the box is gone), or the program $pid ended: a key sent while a loaded machine has not yet
# given the box the focus goes nowhere, so it is sent again when the box stays.
answer_box() {
  local box=$1 until=$((SECONDS + HL_WAIT_LIMIT)) sent=0 wait_until
  shift
  while window_shown "$box"; do
    [ "$SECONDS" -lt "$until" ] || { echo "the box $box did not take $* (sent $sent times); windows shown:"; shown_windows; return 1; }
    xdotool windowactivate --sync "$box" >/dev/null 2>&1 || xdotool windowfocus --sync "$box" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers "$@" >/dev/null 2>&1 || true
    sent=$((sent + 1))
    # A box that took the key goes within moments; a loaded machine gets some seconds.
    wait_until=$((SECONDS + 5 + 5 * sent))
    while window_shown "$box" && [ "$SECONDS" -lt "$wait_until" ]; do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.1
    done
  done
}

# wait_for WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds, up to
# $HL_WAIT_LIMIT seconds; otherwise says that WHAT did not come and which windows were shown.
wait_for() {
  local what=$1 until=$((SECONDS + HL_WAIT_LIMIT))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || { echo "$what: not within $HL_WAIT_LIMIT s; windows shown:"; shown_windows; return 1; }
    sleep 0.1
  done
}

# Where a window's content begins below its tool bars: the first white row of column X from
# the window's top. The window's own bar ends near row 28; the program's bar takes a row of
# its own below it, so with that bar the content begins below row 60 (explorer, column 3:
# its folder list) or row 65 (appointment window, column 700: its subject field).
content_top() {
  import -window "$1" "$work/probe.png" 2>/dev/null || { echo 0; return; }
  convert "$work/probe.png" -crop "1x300+$2+0" +repage -depth 8 txt:- | awk -F'[,:]' '!found && /#FFFFFF/ { print $2; found = 1 } END { if (!found) print 0 }'
}
# wait_bar WINDOW X LIMIT shown|gone: waits up to $HL_WAIT_LIMIT seconds for the bar to show
# (the content begins below row LIMIT of column X) or to go (it begins at LIMIT or above).
wait_bar() {
  local top until=$((SECONDS + HL_WAIT_LIMIT))
  while [ "$SECONDS" -lt "$until" ]; do
    top=$(content_top "$1" "$2")
    if [ "$4" = shown ] && [ "$top" -gt "$3" ]; then return 0; fi
    if [ "$4" = gone ] && [ "$top" -gt 0 ] && [ "$top" -le "$3" ]; then return 0; fi
    sleep 0.1
  done
  echo "the bar of window $1 is not $4 within $HL_WAIT_LIMIT s (content from row $top)" >&2
  return 1
}
# cpu_ms PID: the processor time the process has used so far, in milliseconds.
cpu_ms() {
  local f
  # the fields after the name in parentheses (which may hold spaces): utime is the 14th field
  f=($(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null)) || { echo 0; return; }
  echo $(( (f[11] + f[12]) * 1000 / $(getconf CLK_TCK) ))
}

# Waits up to $HL_WAIT_LIMIT seconds for the program $pid to end, then clears $pid; its exit
# status is in $end_status. On failure it says which windows were still shown.
wait_end() {
  local until=$((SECONDS + HL_WAIT_LIMIT))
  while [ "$SECONDS" -lt "$until" ]; do
    kill -0 "$pid" 2>/dev/null || { end_status=0; wait "$pid" || end_status=$?; pid=""; return 0; }
    sleep 0.1
  done
  echo "the program did not end within $HL_WAIT_LIMIT s; windows shown:"; shown_windows; return 1
}

# make_sandbox: a throw-away folder $work holding the home, database, registry and temporary
# folders the viewer's scripts point the programs at; at exit the program $pid, Xvfb and the
# folder go.
make_sandbox() {
  work=$(mktemp -d)
  pid=""
  xvfb=""
  trap end_sandbox EXIT
  export HOME="$work/home" HORALIND_DATABASE_DIR="$work/db" HORALIND_DOCUMENTS_DIR="$work/home/Documents"
  export HORALIND_REGISTRY_DIR="$work/registry" HORALIND_TEMP_DIR="$work/temp" XDG_RUNTIME_DIR="$work/run"
  export ODBCINI="$work/odbc.ini" ODBCSYSINI="$work" LC_ALL=C.UTF-8
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$HORALIND_DATABASE_DIR" "$HORALIND_TEMP_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# make_cube DRIVER: the viewer driver writes a month of reports and their cube into the
# sandbox's database folder; the script stops with the driver's output when it cannot.
make_cube() {
  QT_QPA_PLATFORM=offscreen "$1" cube "$HORALIND_DATABASE_DIR" >"$work/cube.log" 2>&1 || { echo "no cube"; cat "$work/cube.log"; exit 1; }
}

end_sandbox() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}

# e2e_args BIN_DIR E2E_DIR SHOT_DIR -- FILE...: a window test's arguments as bin, e2e and
# shots (the folder made when not empty); each FILE (with $bin and $e2e written as {bin} and
# {e2e}) must be there and runnable.
e2e_args() {
  bin=$(cd "$1" && pwd)
  e2e=$(cd "$2" && pwd)
  shots=$3
  shift 4
  [ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
  local p
  for p in "$@"; do
    p=${p//\{bin\}/$bin}
    p=${p//\{e2e\}/$e2e}
    [ -x "$p" ] || { echo "no $p"; exit 1; }
  done
}
# owner_sandbox: a sandbox with a home under it and an X server; the program that copied
# ($owner, while one runs) ends with it.
owner_sandbox() {
  make_sandbox
  owner=""
  trap end_owner_sandbox EXIT
  use_home_under "$work"
  start_xvfb
}
end_owner_sandbox() {
  [ -n "$owner" ] && kill "$owner" 2>/dev/null || true
  end_sandbox
}

# use_home_under DIR: points the programs at a home, documents, registry, mailbox, runtime and
# cache folder of their own under DIR, and at the X server.
use_home_under() {
  export HOME="$1/home" HORALIND_DOCUMENTS_DIR="$1/home/Documents" HORALIND_REGISTRY_DIR="$1/registry"
  export HORALIND_MAILBOX_DIR="$1/mailbox" XDG_RUNTIME_DIR="$1/run" XDG_CACHE_HOME="$1/cache" QT_QPA_PLATFORM=xcb
  unset HORALIND_DATABASE_DIR HORALIND_PROGRAM_DIR HORALIND_CURRENT_FOLDER
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$HORALIND_MAILBOX_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# within SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds, at most
# SECONDS long; fails when it never does.
within() {
  local until=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do [ "$(date +%s)" -lt "$until" ] || return 1; sleep 0.1; done
}

# settle_calendar FIRST_SETTINGS BIN_DIR: the first settings of the sandbox's user, then the
# add-in registered with the calendar; a failure of either ends the test with its output.
settle_calendar() {
  "$1" >"$work/setup.log" 2>&1 || { echo "first setup failed"; cat "$work/setup.log"; exit 1; }
  "$2/hl-calendar" --register "$2/HLAddin.so" >"$work/register.log" 2>&1 \
    || { echo "registration failed"; cat "$work/register.log"; exit 1; }
}

# open_review BIN_DIR: the calendar started on one item of today, "Review" at 9:00 (the file
# $calendar/paste.ics), and its appointment window opened from the day's list with a double
# click. Sets calendar (the folder), pid (the calendar), w (its window) and a (the appointment
# window); fails when a window does not come.
open_review() {
  calendar="$HORALIND_MAILBOX_DIR/Calendar"
  mkdir -p "$calendar"
  local day
  day=$(date +%Y%m%d)
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//paste//EN\r\nBEGIN:VEVENT\r\nUID:paste\r\nDTSTART:%sT090000\r\nDTEND:%sT103000\r\nSUMMARY:Review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    "$day" "$day" >"$calendar/paste.ics"
  "$1/hl-calendar" >"$work/calendar.log" 2>&1 &
  pid=$!
  w=$(find_window "Calendar - Calendar") || { echo "no calendar window"; return 1; }
  sleep 0.5
  xdotool mousemove --window "$w" 520 89 click 1; sleep 0.2
  xdotool mousemove --window "$w" 520 89 click 1; sleep 0.2
  xdotool click --repeat 2 1
  a=$(find_window "Review - Appointment") || { echo "the appointment did not open"; return 1; }
  sleep 0.5
}

# saved: the calendar file open_review made, with its folded lines joined; holds PATTERN:
# whether a line of it matches.
saved() { sed -e ':a' -e 'N' -e '$!ba' -e 's/\r\?\n //g' "$calendar/paste.ics"; }
holds() { saved | grep -q "$1"; }

# refused TITLE WHAT: a message titled TITLE (a pattern) comes and is answered; the first one
# of the test is pictured into $shots/$refused_shot when there are pictures. Fails the test
# (through its `fail`) when the message does not come or stays.
refused() {
  local m
  m=$(find_window "$1" 300) || fail "no message $2"
  sleep 0.2
  if [ -z "${refused_pictured:-}" ] && [ -n "${shots:-}" ]; then
    import -window "$m" "$shots/$refused_shot" 2>/dev/null || true
    refused_pictured=1
  fi
  answer_box "$m" Return || fail "the message $2 stays"
}

# open_list_settings BIN_DIR: HLCommonSettings started on a new file database. Sets pid (the
# program), title (its title) and s (its window); fails when a window does not come.
open_list_settings() {
  title="Horalind for Outlook Common Settings"
  "$1/HLCommonSettings" >"$work/settings.log" 2>&1 &
  pid=$!
  local d
  d=$(find_window "Database connection") || { echo "no database choice"; return 1; }
  answer_box "$d" Return || { echo "the database choice stays"; return 1; }   # a new file database
  s=$(find_window " $title") || { echo "no settings window"; return 1; }
  sleep 1
}

# settle_list_settings: in the settings window $s, what a first save needs besides the
# customers: "Design" in the Task list and the first way to count costs.
settle_list_settings() {
  xdotool mousemove --window "$s" 107 12 click 1; sleep 0.7   # the tab Task
  xdotool mousemove --window "$s" 100 76 click 1; sleep 0.2   # its cell A2
  xdotool type --delay 20 "Design"
  xdotool windowfocus --sync "$s" key --clearmodifiers Return
  xdotool mousemove --window "$s" 728 298 click 1; sleep 0.7   # "Count costs by"
  xdotool key --clearmodifiers Down Return
  sleep 0.3
}

# stored_customers: the customers the settings stored in the file database, joined with |.
stored_customers() { sqlite3 "$HORALIND_DATABASE_DIR/Horalind3.mdb" "select strName from tblMeta1" | paste -sd'|'; }

# build_folder_over BUILD_DIR: prints a build folder made in the sandbox $work for the scripts
# that build before they run (scripts/run-calendar.sh, with BUILD_DIR=...). Its programs are
# those of BUILD_DIR (its bin is BUILD_DIR/bin), and a build there only notes the targets it
# was asked for, one a line, in its file `asked`: a test never builds into the folder that
# other tests run their programs from at the same time. A target that BUILD_DIR has no
# program of is an unknown target there, and the build fails as it would.
build_folder_over() {
  local real f name folder="$work/build"
  real=$(cd "$1" && pwd)
  mkdir -p "$folder"
  ln -sfn "$real/bin" "$folder/bin"
  printf 'CMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_PROJECT_NAME:STATIC=horalind\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\n' \
    "$(command -v ninja)" >"$folder/CMakeCache.txt"
  {
    printf 'rule ask\n  command = echo $out >>asked\n'
    for f in "$real"/bin/*; do
      name=${f##*/}
      name=${name%.so}
      printf 'build %s: ask\n' "$name"
    done
  } >"$folder/build.ninja"
  : >"$folder/asked"
  echo "$folder"
}
