#!/usr/bin/env bash
# Runs the seeded random input of every window (the RandomInput tests) for longer than the
# test suite does: a number of minutes per window, run after run with a new seed each (or
# the one given, to replay a failure), in build/ or, with --sanitizers, under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-sanitizers/ (as scripts/run-sanitizers.sh builds it).
#   scripts/random-input.sh [--minutes N] [--seed S] [--events N] [--sanitizers] [-jN] [--parallel N] [PATTERN]
# PATTERN picks windows by their test name (a ctest regular expression, such as Report);
# --parallel N runs N windows at the same time (one by one unless told).
# Prints per window the events sent, the runs and the seeds that failed; the log of a failed
# run (its seed and events) is kept in random-input-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=10 seed= events=5000 sanitizers=0 jobs=-j$(nproc) pattern= parallel=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --events) events=$2; shift 2 ;;
    --sanitizers) sanitizers=1; shift ;;
    --parallel) parallel=$2; shift 2 ;;
    -j*) jobs=$1; shift ;;
    *) pattern=$1; shift ;;
  esac
done

targets=(commonsettings_tests personalsettings_tests reporting_tests olapviewer_tests addin_tests toolbar_program_tests)
if [[ $sanitizers == 1 ]]; then
  build=${BUILD_DIR:-build-sanitizers}
  flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHL_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export HL_RANDOM_WATCHDOG=${HL_RANDOM_WATCHDOG:-120}
else
  build=${BUILD_DIR:-build}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" "$jobs" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
logs=random-input-logs
mkdir -p "$logs"
# The random input tests, each with the test program that holds it.
tests=()
for target in "${targets[@]}"; do
  bin=$(find "$build" -name "$target" -type f -perm -u+x | head -n1)
  while read -r name; do
    [[ -n $name ]] && tests+=("$bin $name")
  done < <("$bin" --gtest_list_tests --gtest_filter='*RandomInput*' |
           awk '/^[^ ]/{suite=$1} /^  /{print suite $1}' | grep -E "${pattern:-.}" || true)
done
[[ ${#tests[@]} -gt 0 ]] || { echo "no random input test matches '${pattern}'" >&2; exit 2; }
# One window for the minutes given: prints its line and fails when a run failed.
window() {
  local bin=${1%% *} t=${1#* }
  local end=$((SECONDS + minutes * 60)) runs=0 sent=0 compared=0 faults=() s log n
  while :; do
    s=${seed:-$(( (RANDOM << 15 | RANDOM) ))}
    log="$logs/$(basename "$bin")-$(echo "$t" | tr '/.' '__')-$s.log"
    if HL_RANDOM_SEED=$s HL_RANDOM_EVENTS=$events "$bin" --gtest_filter="$t" >"$log" 2>&1; then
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
