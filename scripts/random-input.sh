#!/usr/bin/env bash
# Runs the seeded random input of every window (the RandomInput tests) for longer than the
# test suite does: a number of minutes per window, run after run with a new seed each (or
# the one given, to replay a failure), in build/ or, with --sanitizers, under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-sanitizers/ (as scripts/run-sanitizers.sh builds it).
#   scripts/random-input.sh [--minutes N] [--seed S] [--events N] [--sanitizers] [--x] [--no-build]
#                           [-jN] [--parallel N] [PATTERN]
# PATTERN picks windows by their test name (a ctest regular expression, such as Report);
# --parallel N runs N windows at the same time (one by one unless told).
# --x runs every window on the xcb platform, each run under an X server of its own (Xvfb),
# with the keys, clicks, drags, wheel turns, pastes and drops sent through the server's test
# extension, another program owning the clipboard or dropping onto the window.
# --no-build runs what $BUILD_DIR (or build/) holds, as the test suite does.
# Prints per window the events sent, the runs and the seeds that failed; the log of a failed
# run (its seed and events) is kept in random-input-logs/ (or $RANDOM_INPUT_LOGS).
#
# Random keys reach whatever the windows open, once a file dialog that deleted folders: a run
# started as root runs as an unprivileged user (nobody) with a home and temporary folder of
# its own, or, where that user cannot reach the build, in a mount namespace of its own in
# which every file system but the run's temporary one is read-only.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=10 seed= events=5000 sanitizers=0 jobs=-j$(nproc) pattern= parallel=1 x=0 build_first=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --events) events=$2; shift 2 ;;
    --sanitizers) sanitizers=1; shift ;;
    --x) x=1; shift ;;
    --no-build) build_first=0; shift ;;
    --parallel) parallel=$2; shift 2 ;;
    -j*) jobs=$1; shift ;;
    *) pattern=$1; shift ;;
  esac
done

targets=(commonsettings_tests personalsettings_tests reporting_tests olapviewer_tests addin_tests toolbar_program_tests)
if [[ $sanitizers == 1 ]]; then
  build=${BUILD_DIR:-build-sanitizers}
  flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  [[ $build_first == 0 ]] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHL_BUILD_BENCH=OFF \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export HL_RANDOM_WATCHDOG=${HL_RANDOM_WATCHDOG:-120}
else
  build=${BUILD_DIR:-build}
  [[ $build_first == 0 ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
[[ $build_first == 0 ]] || cmake --build "$build" "$jobs" --target "${targets[@]}"

logs=${RANDOM_INPUT_LOGS:-random-input-logs}
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen
if [[ $x == 1 ]]; then
  source tests/e2e/xvfb.sh
  export QT_QPA_PLATFORM=xcb HL_RANDOM_X=1 LC_ALL=${LC_ALL:-C.UTF-8}
  export HL_RANDOM_WATCHDOG=${HL_RANDOM_WATCHDOG:-60}
fi
nobody=65534
# How a run is confined when started as root: "user" (as nobody), "namespace" (read-only file
# systems) or "" (not root: runs as the user who started it).
# RANDOM_INPUT_CONFINE=namespace chooses the second where both would do.
confine=
if [[ $(id -u) == 0 && ${RANDOM_INPUT_CONFINE:-} == namespace ]]; then
  confine=namespace
elif [[ $(id -u) == 0 ]]; then
  if setpriv --reuid=$nobody --regid=$nobody --clear-groups -- test -x "$(find "$build" -name commonsettings_tests -type f | head -n1)" 2>/dev/null; then
    confine=user
  elif unshare -m --propagation private -- true 2>/dev/null; then
    confine=namespace
  else
    echo "random input refuses to run as root: the build is out of reach of an unprivileged user and no mount namespace can be made" >&2
    exit 2
  fi
fi
# confined BOX COMMAND...: the command with BOX as its home and temporary folder, confined as
# above.
confined() {
  local box=$1
  shift
  mkdir -p "$box/home"
  case $confine in
    user)
      chown -R $nobody:$nobody "$box"
      HOME=$box/home TMPDIR=$box setpriv --reuid=$nobody --regid=$nobody --clear-groups -- "$@" ;;
    namespace)
      HOME=$box/home TMPDIR=$box unshare -m --propagation private -- bash -c '
        box=$1; shift
        findmnt -rn -o TARGET | while read -r m; do
          case $m in /proc|/proc/*|/sys|/sys/*|/dev|/dev/*) continue ;; esac
          mount -o remount,bind,ro "$(printf "%b" "$m")" 2>/dev/null || true
        done
        mount -t tmpfs -o size=2g tmpfs "$box" && mkdir -p "$box/home"
        if [ -w / ] || [ -w "$PWD" ]; then echo "the file system is still writable; not run" >&2; exit 2; fi
        exec "$@"' _ "$box" "$@" ;;
    *) HOME=$box/home TMPDIR=$box "$@" ;;
  esac
}
# The random input tests, each with the test program that holds it.
tests=()
for target in "${targets[@]}"; do
  bin=$(find "$build" -name "$target" -type f -perm -u+x | head -n1)
  while read -r name; do
    [[ -n $name ]] && tests+=("$bin $name")
  done < <(QT_QPA_PLATFORM=offscreen "$bin" --gtest_list_tests --gtest_filter='*RandomInput*' |
           awk '/^[^ ]/{suite=$1} /^  /{print suite $1}' | grep -E "${pattern:-.}" || true)
done
[[ ${#tests[@]} -gt 0 ]] || { echo "no random input test matches '${pattern}'" >&2; exit 2; }
# one_run SEED BIN TEST: one run of a window, under an X server of its own with --x.
one_run() {
  local box status=0 xvfb= DISPLAY=${DISPLAY:-}
  box=$(mktemp -d "${TMPDIR:-/tmp}/random-input.XXXXXX")
  [[ $x == 0 ]] || start_xvfb
  HL_RANDOM_SEED=$1 HL_RANDOM_EVENTS=$events confined "$box" "$2" --gtest_filter="$3" || status=$?
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$box"
  return $status
}
# One window for the minutes given: prints its line and fails when a run failed.
window() {
  local bin=${1%% *} t=${1#* }
  local end=$((SECONDS + minutes * 60)) runs=0 sent=0 compared=0 faults=() s log n
  while :; do
    s=${seed:-$(( (RANDOM << 15 | RANDOM) ))}
    log="$logs/$(basename "$bin")-$(echo "$t" | tr '/.' '__')-$s.log"
    if one_run "$s" "$bin" "$t" >"$log" 2>&1; then
      n=$(sed -n 's/.* \([0-9]*\) saves compared.*/\1/p' "$log" | tail -n1)
      compared=$((compared + ${n:-0}))
      rm -f "$log"
      sent=$((sent + events))
    else
      faults+=("$s")
      n=$(grep -c '^ *[0-9]*\. ' "$log" || true)
      sent=$((sent + n))
    fi
    runs=$((runs + 1))
    [[ -z $seed ]] && ((SECONDS < end)) || break
  done
  echo "$(basename "$bin") $t: $runs runs, about $sent events, $compared saves compared with the window, ${#faults[@]} failed${faults:+ (seeds ${faults[*]}, logs in $logs/)}"
  [[ ${#faults[@]} -eq 0 ]]
}
failed=0 running=0
for entry in "${tests[@]}"; do
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  window "$entry" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
