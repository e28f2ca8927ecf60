#!/usr/bin/env bash
# Runs the kill tests of the report delivery (the program killed at random moments and at
# each step in turn, on the database targets and on both partner roads) many times, several
# copies side by side, each run with a new seed (or the one given, to replay a failure).
# The test suite runs them once, with seeds of the tests' own names.
#   scripts/kill-runs.sh [--runs N] [--copies C] [--seed S] [--minutes M] [-jN] [FILTER]
# FILTER is a gtest filter (default: every kill test, "PartnerKillTest.*:*ReportKillTest.*").
# --runs: runs of each test (default 100); --copies: runs at the same time (default 6);
# --minutes: stop starting new runs after this long (default: no limit). A server of its
# own serves the database tests (HORALIND_TEST_PG when set). Prints per test the runs, the
# passes and the seeds that failed; the output of a failed run is kept in kill-runs-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=100 copies=6 seed= minutes=0 jobs=-j4 filter='PartnerKillTest.*:*ReportKillTest.*'
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    -j*) jobs=$1; shift ;;
    *) filter=$1; shift ;;
  esac
done

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" "$jobs" --target e2e_tests e2e_partner_kill_tests hl_e2e_report_driver >/dev/null

if [[ -z ${HORALIND_TEST_PG:-} ]]; then
  pgdir=$(mktemp -d /tmp/horalind-kill-pg.XXXXXX)
  trap 'scripts/test-postgres.sh stop "$pgdir" >/dev/null' EXIT
  eval "$(scripts/test-postgres.sh start "$pgdir")"
fi
export HORALIND_TEST_PG QT_QPA_PLATFORM=offscreen

# The tests that the filter picks, with the program that holds each.
tests=()
for program in "$build/tests/e2e/e2e_partner_kill_tests" "$build/tests/e2e/e2e_tests"; do
  suite=
  while IFS= read -r line; do
    if [[ $line =~ ^([A-Za-z0-9_/]+)\. ]]; then suite=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\ \ ([A-Za-z0-9_/]+) ]]; then tests+=("$program ${suite}.${BASH_REMATCH[1]}")
    fi
  done < <("$program" --gtest_list_tests --gtest_filter="$filter")
done
if [[ ${#tests[@]} -eq 0 ]]; then echo "no test matches $filter" >&2; exit 2; fi

logs=kill-runs-logs
work=$(mktemp -d /tmp/horalind-kill-runs.XXXXXX)
mkdir -p "$logs"
deadline=0
[[ $minutes -gt 0 ]] && deadline=$(( $(date +%s) + minutes * 60 ))

# One run: program, test, run number. Writes "<test> <seed> pass|fail" to the results.
one() {
  local program=$1 test=$2 n=$3 s
  if [[ $deadline -gt 0 && $(date +%s) -ge $deadline ]]; then return 0; fi
  s=${seed:-$(( (RANDOM << 15 | RANDOM) % 1000000000 ))}
  local out="$work/${test//\//_}.$n.log"
  if HORALIND_E2E_SEED=$s "$program" --gtest_filter="$test" >"$out" 2>&1; then
    echo "$test $s pass" >>"$work/results"
    rm -f "$out"
  else
    echo "$test $s fail" >>"$work/results"
    mv "$out" "$logs/"
  fi
}
export -f one
export seed deadline work logs

start=$(date +%s)
for ((n = 1; n <= runs; n++)); do
  for t in "${tests[@]}"; do echo "$t $n"; done
done | xargs -P "$copies" -L 1 bash -c 'one "$@"' _

touch "$work/results"
echo "kill runs: $copies copies side by side, $(( ($(date +%s) - start) / 60 )) minutes, on $(nproc) cores"
for t in "${tests[@]}"; do
  name=${t#* }
  total=$(grep -c "^$name " "$work/results" || true)
  passed=$(grep -c "^$name .* pass$" "$work/results" || true)
  failed=$( (grep "^$name .* fail$" "$work/results" || true) | awk '{print $2}' | tr "\n" " ")
  echo "$name: $passed of $total passed${failed:+; failed with seeds $failed}"
done
status=0
grep -q " fail$" "$work/results" && status=1
rm -rf "$work"
exit $status
