#!/usr/bin/env bash
# Builds everything and runs every test, with a throw-away PostgreSQL for the server tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

pgdir=$(mktemp -d /tmp/horalind-pg.XXXXXX)
trap 'scripts/test-postgres.sh stop "$pgdir"' EXIT
eval "$(scripts/test-postgres.sh start "$pgdir")"
export HORALIND_TEST_PG
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
