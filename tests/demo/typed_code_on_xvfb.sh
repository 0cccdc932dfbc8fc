#!/usr/bin/env bash
# The real station on a virtual display: 1, 2, 3, 4 and Enter typed into its window with xdotool
# (real key presses through the keyboard hook) reach the loopback car park as
# "PayMoney?1234?1?OK".
#   typed_code_on_xvfb.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/demo_lib.sh
source "$here/../../scripts/demo_lib.sh"
need_tools Xvfb xdotool

work=$(mktemp -d)
pids=()
finish() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAILED: $*"
    echo "--- car park:"; cat "$work/sim.log"
    echo "--- station:"; tail -n 40 "$work/station.log"
    exit 1
}

station_on_xvfb "$work" || fail "no virtual display"
pids+=("$XVFB_PID")
home=$STATION_HOME

"$sim_bin" --home "$home" --port 3515 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
    fail "the car park did not listen on 3515"

"$station_bin" --home "$home" >"$work/station.log" 2>&1 &
station=$!
pids+=("$station")
# A window that has just appeared can still be settling (mapped again full screen, activated)
# when the first keys come; a code typed into it then is lost, as it would be for a driver who
# types before the screen is up. The code is typed again, at most twice more.
typed=0
for attempt in 1 2 3; do
    focus_station "$station" || fail "the station's window did not appear"
    # The keypad's decimal point clears whatever part of an earlier try did arrive.
    ((attempt > 1)) && xdotool key KP_Decimal
    xdotool key --delay 50 1 2 3 4 Return
    if wait_for 5 "the fee query" log_has "$work/sim.log" "car park received: PayMoney?1234?1?OK"; then
        typed=1
        break
    fi
done
((typed)) || fail "the car park did not receive PayMoney?1234?1?OK"
echo "the car park received: PayMoney?1234?1?OK"
