#!/usr/bin/env bash
# The settings screen's view in a real window on a virtual X display: the view tests of the
# platform suite (widgets driven with QTest, Client.ini read back, every accessible name checked)
# run on the X platform instead of off-screen.
#   settings_view_on_xvfb.sh TESTS_PLATFORM
# Exits 77 (skipped) when Xvfb is missing.
set -uo pipefail
tests_bin=$1
# shellcheck source=../../scripts/demo_lib.sh
source "$(dirname "$0")/../../scripts/demo_lib.sh"

if ! command -v Xvfb >/dev/null; then
    echo "skipped: Xvfb is not installed (scripts/install-packages.sh installs it)"
    exit 77
fi
work=$(mktemp -d)
finish() {
    [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
start_xvfb "$work" || { echo "FAILED: no virtual display"; exit 1; }
echo "virtual display $DISPLAY"
QT_QPA_PLATFORM=xcb "$tests_bin" --gtest_filter='SettingsView.*'
