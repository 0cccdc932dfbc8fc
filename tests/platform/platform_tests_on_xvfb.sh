#!/usr/bin/env bash
# Tests of the platform suite in real windows on a virtual X display with no window manager, as
# at the kiosk, instead of off-screen: the settings screen's view driven with QTest, the window
# contract on the Qt kiosk and the activation storm pressed with xdotool.
#   platform_tests_on_xvfb.sh TESTS_PLATFORM GTEST_FILTER [TOOL...]
# Exits 77 (skipped) when Xvfb or a named tool is missing.
set -uo pipefail
tests_bin=$1
filter=$2
shift 2
# shellcheck source=../../scripts/demo_lib.sh
source "$(dirname "$0")/../../scripts/demo_lib.sh"

for tool in Xvfb "$@"; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/install-packages.sh installs it)"
        exit 77
    fi
done
work=$(mktemp -d)
finish() {
    [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
start_xvfb "$work" || { echo "FAILED: no virtual display"; exit 1; }
echo "virtual display $DISPLAY"
QT_QPA_PLATFORM=xcb "$tests_bin" --gtest_filter="$filter"
status=$?
# A failed run leaves the whole X screen as it was in PS_KEEP_DIR when that is set
# (scripts/loop-test.sh sets it).
if ((status != 0)) && [[ -n "${PS_KEEP_DIR:-}" ]] && command -v import >/dev/null; then
    mkdir -p "$PS_KEEP_DIR" && import -window root "$PS_KEEP_DIR/failed.png" 2>/dev/null
fi
exit "$status"
