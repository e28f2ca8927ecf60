#!/usr/bin/env bash
# Builds the programs and starts the reporting program. On a fresh machine it goes through
# the common and the personal settings first (scripts/first-run.sh). Arguments are none; the
# HORALIND_* variables of README apply.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target HLReporting HLCommonSettings HLPersonalSettings hl-calendar
. scripts/first-run.sh
exec "$bin/HLReporting"
