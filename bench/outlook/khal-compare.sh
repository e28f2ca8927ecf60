#!/bin/bash
# Opening a calendar against khal: the same week of the benchmark calendars (25,000 and
# 2,500 appointments over ten years, made by bench_outlook --generate), listed by
# `outlook-store find` and by `khal list`, each as a whole process with its index already
# built (warm). Prints the first build of outlook-store's index of the 25,000 files, the
# median of five runs of each program and folder, and the ratios.
#   bench/outlook/khal-compare.sh [BUILD_DIR]
# The runs of the two programs take turns, so a change of the machine's load meets both.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
FROM=2020-06-08
TO=2020-06-14
RUNS=${RUNS:-5}
command -v khal >/dev/null || { echo "khal is not installed (scripts/install-deps.sh)" >&2; exit 1; }
STORE_TOOL="$BUILD/platform/outlook/outlook-store"
GENERATOR="$BUILD/bench/outlook/bench_outlook"
for f in "$STORE_TOOL" "$GENERATOR"; do
    [ -x "$f" ] || { echo "$f is missing: build the project first" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export TZ=Europe/Berlin
export XDG_CACHE_HOME="$WORK/cache"

# run_ms COMMAND...: runs the command once, prints its wall time in milliseconds (one decimal).
# The clock is read without starting a process or a subshell, so that only the command is timed.
run_ms() {
    local a b
    a=${EPOCHREALTIME/[.,]/}
    "$@" > /dev/null 2>&1
    b=${EPOCHREALTIME/[.,]/}
    echo "$(( (b - a) / 1000 )).$(( (b - a) / 100 % 10 ))"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

for count in 25000 2500; do
    "$GENERATOR" --generate "$WORK/cal$count" "$count"
    cat > "$WORK/khal$count.conf" <<CONF
[calendars]
[[bench]]
path = $WORK/cal$count
type = calendar
[locale]
local_timezone = Europe/Berlin
default_timezone = Europe/Berlin
timeformat = %H:%M
dateformat = %Y-%m-%d
longdateformat = %Y-%m-%d
datetimeformat = %Y-%m-%d %H:%M
longdatetimeformat = %Y-%m-%d %H:%M
[sqlite]
path = $WORK/khal$count.db
CONF
done
# Files changed within two seconds before they are indexed are read again at the next open;
# the calendars are left to settle, as files of a calendar in use are.
sleep 2.1

store() { "$STORE_TOOL" find "$WORK/cal$1" "$FROM" "$TO"; }
khal_list() { khal -c "$WORK/khal$1.conf" list "$FROM" "$TO"; }

cold=$(run_ms store 25000)
run_ms store 2500 > /dev/null
for count in 25000 2500; do
    store "$count" > "$WORK/store$count.txt" 2>/dev/null
    khal_list "$count" > "$WORK/khal$count.txt" 2>/dev/null   # builds khal's database
done

declare -A times
for count in 25000 2500; do
    for _ in $(seq "$RUNS"); do
        times[store$count]+=" $(run_ms store "$count")"
        times[khal$count]+=" $(run_ms khal_list "$count")"
    done
done
# shellcheck disable=SC2086
{
    s25=$(median ${times[store25000]}); k25=$(median ${times[khal25000]})
    s2=$(median ${times[store2500]}); k2=$(median ${times[khal2500]})
}

echo "week $FROM to $TO; machine load $(cut -d' ' -f1-3 /proc/loadavg); wall times in ms, median of $RUNS"
for count in 25000 2500; do
    printf '%6d files: outlook-store find %s items, runs%s\n' "$count" "$(wc -l < "$WORK/store$count.txt")" "${times[store$count]}"
    printf '%6d files: khal list %s lines with a time, runs%s\n' "$count" "$(grep -c '^[0-9]' "$WORK/khal$count.txt" || true)" "${times[khal$count]}"
done
echo "first index build of 25000 files (outlook-store find, whole process): $cold ms   (goal: under 3000)"
echo "outlook-store find, 25000 files: $s25 ms; khal list: $k25 ms; khal / outlook-store: $(ratio "$k25" "$s25")x   (goal: at least 6)"
echo "outlook-store find,  2500 files: $s2 ms; khal list: $k2 ms; khal / outlook-store: $(ratio "$k2" "$s2")x"
echo "outlook-store find, 25000 / 2500 files: $(ratio "$s25" "$s2")x   (goal: at most 3)"
