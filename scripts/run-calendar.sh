#!/usr/bin/env bash
# Builds the calendar (hl-calendar), the add-in (HLAddin), the reporting and the two settings
# programs, the cube builder and the OLAP report viewer (a report and Statistics start them),
# goes through the common and the personal settings on a fresh machine
# (scripts/first-run.sh), registers the add-in with the calendar and starts the calendar on
# the default calendar of the mailbox. A calendar of this mailbox that already runs with the
# add-in gets the window; one that runs without it (a settings program started it) is asked
# through its socket to end and starts again with the add-in; calendars of other mailboxes
# are left alone. Arguments are none; the HORALIND_* variables of README apply.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target hl-calendar HLAddin HLReporting HLCommonSettings HLPersonalSettings \
  HLCube HLCubeViewer
. scripts/first-run.sh
"$bin/hl-calendar" --register "$bin/HLAddin.so"
# A calendar of this mailbox started without the add-in (by a settings program) ends here, so
# that the start below loads it; when it cannot end, it says what to do.
"$bin/hl-calendar" --end-if-addins-missing
exec "$bin/hl-calendar"
