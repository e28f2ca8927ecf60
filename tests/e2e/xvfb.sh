# Sourced by the process tests that drive a built program under Xvfb.

# Starts Xvfb on the first free display from :90 to :140, keeps its process id in $xvfb for the
# caller's clean-up, exports DISPLAY and returns once the display answers.
start_xvfb() {
  local n display=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display"; exit 1; }
  Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
}

# find_window NAME [TRIES]: the first visible window with exactly this name, looked for every
# tenth of a second, TRIES times (200 unless given), while the program $pid runs.
find_window() {
  for _ in $(seq "${2:-200}"); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to thirty seconds for the program $pid to end (a loaded machine running the
# whole suite can take more than ten), then clears $pid.
wait_end() {
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=""; return 0; }; sleep 0.1; done
  echo "the program did not end"; return 1
}
