#!/usr/bin/env bash
# Builds the libFuzzer target of the iCalendar reader with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it.
#   scripts/fuzz-ical.sh [SECONDS] [libFuzzer options ...]    (default 60 seconds)
# The seeds in tests/fuzz/corpus/ical are copied into build-fuzz/corpus, which grows there;
# findings are written to build-fuzz/findings. The exit status is that of libFuzzer: not 0
# when it found a crash, a leak, undefined behaviour or a hang (-timeout).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
out=${FUZZ_DIR:-build-fuzz}
mkdir -p "$out/corpus" "$out/findings"
cp -n tests/fuzz/corpus/ical/* "$out/corpus/" 2>/dev/null || true

cxx=${CXX_FUZZ:-clang++}
san="-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Qt's moc is not needed: the reader's sources use no Q_OBJECT.
# shellcheck disable=SC2046
"$cxx" -std=c++20 -O1 -g -fPIC $san -I. \
  -DQT_NO_KEYWORDS -DQT_USE_QSTRINGBUILDER \
  $(pkg-config --cflags Qt6Core libical) \
  tests/fuzz/ical_fuzz.cpp platform/outlook/ical.cpp platform/outlook/calendarfile.cpp \
  $(pkg-config --libs Qt6Core libical) \
  -o "$out/ical_fuzz"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Run inside the output folder: with -jobs, libFuzzer writes its logs into the current one.
dict=$PWD/tests/fuzz/ical.dict
cd "$out"
exec ./ical_fuzz corpus -dict="$dict" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -max_len=16384 -artifact_prefix=findings/ -print_final_stats=1 "$@"
