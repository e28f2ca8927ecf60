# Sourced by the process tests that drive a built program under Xvfb.

# Starts Xvfb on a display it finds free itself (two scripts started at the same moment could
# otherwise pick the same number, and one would draw on the other's server), keeps its process
# id in $xvfb for the caller's clean-up, exports DISPLAY and returns once the display answers.
start_xvfb() {
  local numfile n=""
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    n=$(head -n1 "$numfile" 2>/dev/null | tr -dc 0-9)
    [ -n "$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  [ -n "$n" ] || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
}

# search_window TRIES ARGS...: the first visible window that `xdotool search ARGS` finds,
# looked for every tenth of a second, TRIES times, while the program $pid runs.
search_window() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    w=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# find_window NAME [TRIES]: the first visible window with exactly this name, looked for every
# tenth of a second, TRIES times (200 unless given), while the program $pid runs.
find_window() { search_window "${2:-200}" --name "^$1\$"; }

# Waits up to thirty seconds for the program $pid to end (a loaded machine running the
# whole suite can take more than ten), then clears $pid; its exit status is in $end_status.
wait_end() {
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { end_status=0; wait "$pid" || end_status=$?; pid=""; return 0; }
    sleep 0.1
  done
  echo "the program did not end"; return 1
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
