#!/usr/bin/env bash
# Builds the reporting program, puts the first personal and common settings in place when
# they are missing (hl-first-setup: reports go to the file database Horalind3.mdb in
# "My Horalinds" of the documents folder; the calendar is the mailbox's default calendar),
# and starts HLReporting. Arguments are none; the HORALIND_* variables of README apply.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target HLReporting hl-first-setup
"$build/bin/hl-first-setup"
exec "$build/bin/HLReporting"
