#!/usr/bin/env bash
# Runs a test program under Xvfb on the xcb platform.
#   tests/e2e/on_xvfb.sh PROGRAM [ARGS...]
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true' EXIT
start_xvfb
QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 "$@"
