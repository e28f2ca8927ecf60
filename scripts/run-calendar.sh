#!/usr/bin/env bash
# Builds the calendar (hl-calendar), the add-in (HLAddin), the reporting and the two settings
# programs, goes through the common and the personal settings on a fresh machine
# (scripts/first-run.sh), registers the add-in with the calendar and starts the calendar on
# the default calendar of the mailbox (a calendar already running gets the window; it loads
# the add-in at its next start). Arguments are none; the HORALIND_* variables of README
# apply.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target hl-calendar HLAddin HLReporting HLCommonSettings HLPersonalSettings
# The settings programs start a calendar when none runs; that one has no add-in loaded, so
# it is asked to end before the calendar starts again with the add-in registered.
calendars() { pgrep -u "$(id -u)" -x hl-calendar || true; }
before=$(calendars)
. scripts/first-run.sh
if [ -z "$before" ]; then
  started=$(calendars)
  if [ -n "$started" ]; then
    kill -TERM $started 2>/dev/null || true
    for _ in $(seq 50); do [ -z "$(calendars)" ] && break; sleep 0.1; done
  fi
fi
"$bin/hl-calendar" --register "$bin/HLAddin.so"
exec "$bin/hl-calendar"
