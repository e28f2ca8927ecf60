#!/bin/bash
# Lists the same week of the benchmark calendar (25,000 appointments over ten years) with
# outlook-store and with khal, and prints the median wall time of five runs of each, after
# one run that builds each program's index.
#   bench/outlook/khal-compare.sh [BUILD_DIR] [COUNT]
set -euo pipefail
BUILD=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build-outlook}
COUNT=${2:-25000}
FROM=2020-06-08
TO=2020-06-14
command -v khal >/dev/null || { echo "khal is not installed" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export TZ=Europe/Berlin
export XDG_CACHE_HOME="$WORK/cache"
"$BUILD/bench/outlook/bench_outlook" --generate "$WORK/calendar" "$COUNT"
cat > "$WORK/khal.conf" <<CONF
[calendars]
[[bench]]
path = $WORK/calendar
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
path = $WORK/khal.db
CONF

# median_ms COMMAND... : runs the command five times, prints the median in milliseconds.
median_ms() {
    local times=()
    for _ in 1 2 3 4 5; do
        local a b
        a=$(date +%s%N)
        "$@" > /dev/null 2>&1
        b=$(date +%s%N)
        times+=($(( (b - a) / 1000000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

STORE=("$BUILD/platform/outlook/outlook-store" find "$WORK/calendar" "$FROM" "$TO")
KHAL=(khal -c "$WORK/khal.conf" list "$FROM" "$TO")
a=$(date +%s%N); "${STORE[@]}" > "$WORK/store.txt" 2>/dev/null; b=$(date +%s%N)
store_first=$(( (b - a) / 1000000 ))
a=$(date +%s%N); "${KHAL[@]}" > "$WORK/khal.txt" 2>/dev/null; b=$(date +%s%N)
khal_first=$(( (b - a) / 1000000 ))
store_ms=$(median_ms "${STORE[@]}")
khal_ms=$(median_ms "${KHAL[@]}")
echo "calendar: $COUNT files, week $FROM to $TO"
echo "outlook-store find: $(wc -l < "$WORK/store.txt") items; first run (builds the index) ${store_first} ms; median of 5 runs ${store_ms} ms"
echo "khal list:          $(grep -c '^[0-9]' "$WORK/khal.txt" || true) lines with a time; first run (builds its database) ${khal_first} ms; median of 5 runs ${khal_ms} ms"
