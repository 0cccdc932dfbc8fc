#!/usr/bin/env bash
# The real station on a virtual display: a click on the operator's exit spot near the top of the
# main screen (xdotool, a real pointer click) ends the station with exit status 0, as Esc does.
#   exit_spot_on_xvfb.sh PAYSTATION
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/demo_lib.sh
source "$here/../../scripts/demo_lib.sh"
need_tools Xvfb xdotool

# The exit spot's middle on the main screen, in pixels: it lies at 450, 390 twips and is 135
# twips square, 15 twips to the pixel.
spot_x=$((450 / 15 + 135 / 15 / 2))
spot_y=$((390 / 15 + 135 / 15 / 2))

work=$(mktemp -d)
pids=()
station=
finish() {
    [[ -n "$station" ]] && kill "$station" 2>/dev/null
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    [[ -n "$station" ]] && wait "$station" 2>/dev/null
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAILED: $*"
    echo "--- station:"; tail -n 40 "$work/station.log"
    exit 1
}

station_on_xvfb "$work" || fail "no virtual display"
pids+=("$XVFB_PID")

# No car park is needed: the station comes up without one and keeps trying.
"$station_bin" --home "$STATION_HOME" >"$work/station.log" 2>&1 &
station=$!

running() { kill -0 "$station" 2>/dev/null; }
ended() { ! running; }

# A window that has just appeared can still be settling (mapped again full screen) when the
# click comes; the click is given again, at most twice more, while the station runs.
for attempt in 1 2 3; do
    running || break
    focus_station "$station" || fail "the station's window did not appear"
    eval "$(xdotool getwindowgeometry --shell "$STATION_WINDOW")"
    xdotool mousemove "$((X + spot_x))" "$((Y + spot_y))" click 1
    wait_for 10 "the station to end after the click on the exit spot (try $attempt)" ended && break
done
running && fail "the station still runs after three clicks on the exit spot"

wait "$station"
status=$?
station=
((status == 0)) || fail "the station ended with status $status, not 0"
grep -q "stopping on signal" "$work/station.log" && fail "the station was stopped by a signal"
echo "the exit spot ended the station with status 0"
