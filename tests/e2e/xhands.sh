#!/usr/bin/env bash
# The random input's hands at a real X server: the test support's own tests of them, run
# under Xvfb on the xcb platform.
#   tests/e2e/xhands.sh TEST_SUPPORT_XHANDS
set -euo pipefail
source "$(dirname "$0")/xvfb.sh"
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true' EXIT
start_xvfb
QT_QPA_PLATFORM=xcb HL_RANDOM_X=1 LC_ALL=C.UTF-8 "$1" --gtest_filter='XHands.*'
