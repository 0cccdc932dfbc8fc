# Shared by the tests of the real station: a work folder removed at the end with everything
# started, the virtual display, the loopback car park and the station.
#   source real_station_lib.sh   (after setting station_bin and sim_bin)
# start_display exits 77 (skipped) when Xvfb or xdotool is missing.

# shellcheck source=../../scripts/demo_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/demo_lib.sh"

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
    echo "--- station:"; tail -n 60 "$work/station.log"
    exit 1
}

# start_display: the virtual display, the station drawing on it whatever the suite's environment
# asks (it runs the other tests off-screen).
start_display() {
    for tool in Xvfb xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed (scripts/install-packages.sh installs it)"
            exit 77
        fi
    done
    start_xvfb "$work" || fail "no virtual display"
    pids+=("$XVFB_PID")
    echo "virtual display $DISPLAY"
    export QT_QPA_PLATFORM=xcb
}

# start_car_park HOME [OPTIONS...]: the loopback car park on 3515 with its devices, for the
# station of HOME; its control lines come from the file $car_park_input names, if any.
start_car_park() {
    "$sim_bin" --home "$1" --port 3515 "${@:2}" <"${car_park_input:-/dev/null}" >"$work/sim.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
        fail "the car park did not listen on 3515"
    echo "the car park listens"
}

# start_station HOME: the station on HOME; its console goes to $work/station.log.
start_station() {
    "$station_bin" --home "$1" >"$work/station.log" 2>&1 &
    station=$!
    pids+=("$station")
    echo "the station started (pid $station)"
}
