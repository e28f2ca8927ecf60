#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# its own (build-sanitizers, or BUILD_DIR) and runs every test there, with a throw-away
# PostgreSQL for the server tests. Undefined behaviour stops the program like a memory error.
#   scripts/run-sanitizers.sh [-jN] [ctest arguments ...]
# SANITIZE_TARGETS="prog_tests ..." builds only those test programs (and what they need) and
# runs only their tests: the part CI runs within its time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-sanitizers}
jobs=-j$(nproc)
if [[ ${1:-} == -j* ]]; then jobs=$1; shift; fi

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DHL_BUILD_BENCH=OFF -DHL_TEST_TIMEOUT=900 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
read -ra targets <<<"${SANITIZE_TARGETS:-}"
if ((${#targets[@]})); then
  cmake --build "$build" "$jobs" --target "${targets[@]}"
  set -- -L "^($(IFS='|'; echo "${targets[*]}"))\$" "$@"
else
  cmake --build "$build" "$jobs"
fi

# Leaks of the libraries' one-time allocations (fontconfig, Qt's plugins) are not ours to
# find here; memory errors and undefined behaviour are. Strict string checks stay off: the
# X keyboard library hands strndup a buffer without a terminating NUL, which is allowed,
# and a program under Xvfb would stop at its start.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pgdir=$(mktemp -d /tmp/horalind-pg.XXXXXX)
trap 'scripts/test-postgres.sh stop "$pgdir"' EXIT
eval "$(scripts/test-postgres.sh start "$pgdir")"
export HORALIND_TEST_PG
ctest --test-dir "$build" --output-on-failure "$jobs" "$@"
