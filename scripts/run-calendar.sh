#!/usr/bin/env bash
# Builds the calendar (hl-calendar), the add-in (HLAddin) and the reporting program, puts the
# first personal and common settings in place when they are missing (hl-first-setup),
# registers the add-in with the calendar and starts the calendar on the default calendar of
# the mailbox. Arguments are none; the HORALIND_* variables of README apply.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target hl-calendar HLAddin HLReporting hl-first-setup
"$build/bin/hl-first-setup"
"$build/bin/hl-calendar" --register "$build/bin/HLAddin.so"
exec "$build/bin/hl-calendar"
