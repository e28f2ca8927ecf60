#!/usr/bin/env bash
# Builds the programs and starts the OLAP report viewer HLCubeViewer on the database folder,
# where the cube builder leaves OutlookHoralind.cub after a report. Arguments are none; the
# HORALIND_* variables of README apply (HORALIND_DATABASE_DIR names the database folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target HLCubeViewer HLCube HLReporting HLCommonSettings HLPersonalSettings hl-calendar
bin="$build/bin"

# The places the programs use (see README).
. "$(dirname "${BASH_SOURCE[0]}")/folders.sh"

if ! ls "$database_dir"/*.cub >/dev/null 2>&1; then
  echo "No cube in $database_dir yet: report some time first (scripts/run-reporting.sh, then OK)," >&2
  echo "which has the cube builder make OutlookHoralind.cub there." >&2
  exit 1
fi
exec "$bin/HLCubeViewer" "$database_dir"
