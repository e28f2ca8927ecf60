#!/bin/bash
# Opening a calendar against khal: one week listed by `outlook-store find` and by `khal list`,
# each a whole process with its index already built (warm), on four calendars made by
# bench_outlook --generate: 25,000 appointments over ten years; 2,500 over one year (2020,
# as dense as the large one: its week holds about as many items); 2,500 over the same ten
# years; and an empty one.
#
#   bench/outlook/khal-compare.sh [BUILD_DIR]        (RUNS=N pairs per calendar, 15 unless told)
#
# The two commands run in pairs, one after the other (outlook-store first in odd pairs, khal
# first in even ones), and each ratio is taken pair by pair, so a change of the machine's load
# meets both commands of a pair; the median of the pairs' ratios is printed. Wall time is a
# monotonic clock around the process; processor time is the user and system time of the
# finished process as the kernel counts it (wait4). Also printed: the first build of
# outlook-store's index of the 25,000 files (a whole process) and the machine's load.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
FROM=2020-06-08
TO=2020-06-14
RUNS=${RUNS:-15}
command -v khal >/dev/null || { echo "khal is not installed (scripts/install-deps.sh)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to time the processes" >&2; exit 1; }
STORE_TOOL="$BUILD/platform/outlook/outlook-store"
GENERATOR="$BUILD/bench/outlook/bench_outlook"
for f in "$STORE_TOOL" "$GENERATOR"; do
    [ -x "$f" ] || { echo "$f is missing: build the project first" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export TZ=Europe/Berlin
export XDG_CACHE_HOME="$WORK/cache"

# name: appointments years first-year
CALENDARS=("large 25000 10 2015" "dense 2500 1 2020" "sparse 2500 10 2015" "empty 0 1 2020")
for spec in "${CALENDARS[@]}"; do
    read -r name count years first <<< "$spec"
    mkdir -p "$WORK/$name"
    [ "$count" -gt 0 ] && "$GENERATOR" --generate "$WORK/$name" "$count" "$years" "$first"
    cat > "$WORK/$name.conf" <<CONF
[calendars]
[[bench]]
path = $WORK/$name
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
path = $WORK/$name.db
CONF
done
# Files and folders changed within moments before they are indexed are looked at again at the
# next open; the calendars are left to settle, as those of a calendar in use are.
sleep 2.1

# The timer: runs the two commands in pairs and prints one line per run:
#   pair command wall_ms cpu_ms
cat > "$WORK/pairs.py" <<'PY'
import os, subprocess, sys, time
runs = int(sys.argv[1])
commands = [sys.argv[2].split("\x1f"), sys.argv[3].split("\x1f")]
def run(argv):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s ended with %d" % (argv[0], child.returncode))
    return wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000
for command in commands:  # one warm-up run each
    run(command)
for pair in range(runs):
    order = (0, 1) if pair % 2 == 0 else (1, 0)
    for which in order:
        wall, cpu = run(commands[which])
        print(pair, which, "%.2f" % wall, "%.2f" % cpu)
PY

us=$'\x1f'
store_cmd() { printf '%s' "$STORE_TOOL${us}find${us}$WORK/$1${us}$FROM${us}$TO"; }
khal_cmd() { printf '%s' "khal${us}-c${us}$WORK/$1.conf${us}list${us}$FROM${us}$TO"; }

# The first build of the index of the 25,000 files, a whole process.
cold=$(python3 - "$(store_cmd large)" <<'PY'
import os, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1].split("\x1f"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print("%.0f" % ((time.monotonic() - start) * 1000))
PY
)
for spec in "${CALENDARS[@]}"; do
    read -r name _ <<< "$spec"
    "$STORE_TOOL" find "$WORK/$name" "$FROM" "$TO" > "$WORK/$name.store.txt" 2>/dev/null
    khal -c "$WORK/$name.conf" list "$FROM" "$TO" > "$WORK/$name.khal.txt" 2>/dev/null || true  # builds khal's database
done

# stats FILE: from the pairs' lines, the medians of each command's wall and processor time and
# of the pairs' ratios (khal's wall over outlook-store's; outlook-store's processor time over khal's).
stats() {
    awk '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { wall[$1, $2] = $3; cpu[$1, $2] = $4; if ($1 + 1 > n) n = $1 + 1 }
    END {
        for (p = 0; p < n; p++) {
            sw[p + 1] = wall[p, 0]; kw[p + 1] = wall[p, 1]; sc[p + 1] = cpu[p, 0]; kc[p + 1] = cpu[p, 1]
            rw[p + 1] = wall[p, 1] / wall[p, 0]; rc[p + 1] = cpu[p, 0] / (cpu[p, 1] > 0 ? cpu[p, 1] : 0.01)
        }
        printf "%.1f %.1f %.1f %.1f %.1f %.2f\n", median(sw, n), median(sc, n), median(kw, n), median(kc, n), median(rw, n), median(rc, n)
    }' "$1"
}

declare -A result
for spec in "${CALENDARS[@]}"; do
    read -r name _ <<< "$spec"
    python3 "$WORK/pairs.py" "$RUNS" "$(store_cmd "$name")" "$(khal_cmd "$name")" > "$WORK/$name.pairs"
    result[$name]=$(stats "$WORK/$name.pairs")
done

echo "week $FROM to $TO; $RUNS pairs per calendar; machine load $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) processors"
echo "medians in ms: outlook-store wall / processor, khal list wall / processor; the pairs' median ratios"
for spec in "${CALENDARS[@]}"; do
    read -r name count years first <<< "$spec"
    read -r sw sc kw kc rw rc <<< "${result[$name]}"
    printf '%-6s %5d items over %2d years from %d, %3d listed: outlook-store %6.1f / %6.1f, khal %6.1f / %6.1f; khal/store wall %5.1fx, store/khal processor %.2fx\n' \
        "$name" "$count" "$years" "$first" "$(wc -l < "$WORK/$name.store.txt")" "$sw" "$sc" "$kw" "$kc" "$rw" "$rc"
done
read -r lw lc _ _ lrw lrc <<< "${result[large]}"
read -r dw dc _ <<< "${result[dense]}"
read -r pw pc _ <<< "${result[sparse]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "first index build of the 25,000 files (outlook-store find, whole process): $cold ms   (goal: under 1000)"
echo "25,000 items: khal list / outlook-store wall ${lrw}x   (goal: at least 10); outlook-store / khal list processor ${lrc}x   (goal: at most 0.25)"
echo "outlook-store, 25,000 items over 2,500 as dense: wall $(ratio "$lw" "$dw")x, processor $(ratio "$lc" "$dc")x   (goal: at most 1.3)"
echo "outlook-store, 25,000 items over 2,500 over the same years: wall $(ratio "$lw" "$pw")x, processor $(ratio "$lc" "$pc")x"
