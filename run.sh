#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the station in Release and runs the demo of the main
# road on the built-in demo site: the simulated car park on 127.0.0.1 and its devices on
# pseudo-terminals beside the station on the real Qt platform. The program folder is demo/ (made
# on the first run). With no display the station runs on a virtual display (Xvfb).
# A scripted driver types a code into the station's window, the car park answers with the fee,
# a 50-dollar coin goes in, the hopper pays 20 change, the payment is reported and acknowledged,
# and the station returns to idle; screenshots at the fee (fee.png), once paid (paid.png) and back
# at idle (end.png) are saved in demo/.
# Both programs keep running afterwards; Ctrl-C stops them.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
source scripts/demo_lib.sh

mkdir -p demo
# The demo site: the 50-dollar coin acceptor on COM2, the 10- and 5-dollar change hoppers on COM7
# and COM16 (paystation-sim maps them to its pseudo-terminals in demo/Platform.ini). Big5 with
# CR LF like every Client.ini; the station adds every other key with its default.
if ! grep -q '^CoinCom2=2' demo/Client.ini 2>/dev/null; then
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >demo/Client.ini
fi
rm -f demo/idle.png demo/fee.png demo/paid.png demo/end.png demo/screen.png

pids=()
stop() {
    trap - INT TERM EXIT
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop INT TERM EXIT

if [[ -z "${DISPLAY:-}" ]]; then
    start_xvfb demo
    pids+=("$XVFB_PID")
    echo "No display: the station runs on the virtual display $DISPLAY."
fi

# The driver types through X, so the station runs on the X display.
export QT_QPA_PLATFORM=xcb

# Both programs print to the terminal and to demo/*.out, which the driver watches.
build/bin/paystation-sim --home demo > >(tee demo/car-park.out) 2>&1 &
sim=$!
pids+=("$sim")
wait_for 10 "the car park to listen" log_has demo/car-park.out "car park listening"
build/bin/paystation --home demo --screenshot demo/screen.png --screenshot-after 3 \
    > >(tee demo/station.out | grep --line-buffered -v '^screenshot saved') 2>&1 &
station=$!
pids+=("$station")
echo "Demo running (car park pid $sim, station pid $station). Ctrl-C stops both."

screenshot_after() { (($(log_count demo/station.out "screenshot saved") > $1)); }

# screenshot NAME: the station saves its screen, kept as demo/NAME.
screenshot() {
    local before
    before=$(log_count demo/station.out "screenshot saved")
    kill -USR1 "$station"
    wait_for 10 "the screenshot" screenshot_after "$before" || return 1
    cp demo/screen.png "demo/$1"
    echo "driver: screenshot $PWD/demo/$1"
}

screenshot_quiet() {
    local before
    before=$(log_count demo/station.out "screenshot saved")
    kill -USR1 "$station"
    wait_for 10 "the screenshot" screenshot_after "$before"
}

# idle_shown: a fresh screenshot is past the start-up screen and the same as the one before it
# (the start-up ends on the idle screen, which then stays).
idle_shown() {
    sleep 1
    [[ -f demo/screen.png ]] && cp demo/screen.png demo/previous.png
    screenshot_quiet || return 1
    ! cmp -s demo/screen.png demo/starting.png && cmp -s demo/screen.png demo/previous.png
}

# back_at_idle: a fresh screenshot matches the idle screen the station showed before the road.
back_at_idle() {
    sleep 1
    screenshot_quiet || return 1
    cmp -s demo/screen.png demo/idle.png
}

drive() {
    # The station's own first screenshot (3 s after its start) says it is up; the screen it
    # settles on after its start-up is the idle screen it comes back to at the end.
    wait_for 30 "the station to start" screenshot_after 0 || return 1
    cp demo/screen.png demo/starting.png
    echo "driver: waits for the idle screen"
    wait_for 120 "the idle screen" idle_shown || return 1
    cp demo/screen.png demo/idle.png
    rm -f demo/starting.png demo/previous.png
    focus_station "$station" || return 1
    echo "driver: types 1 2 3 4 Enter"
    xdotool key --delay 80 1 2 3 4 Return
    wait_for 20 "the payment to open" log_has demo/car-park.out "coin acceptor (50 dollars): switched on" || return 1
    screenshot fee.png || return 1
    echo "driver: drops one 50-dollar coin"
    kill -USR1 "$sim" || return 1
    wait_for 30 "the change to be reported" log_has demo/car-park.out "car park received: AddCoinLog?" || return 1
    wait_for 30 "the payment's acknowledgement" log_has demo/car-park.out "car park sends: RePayInfo?" || return 1
    screenshot paid.png || return 1
    echo "driver: waits for the station to return to idle"
    wait_for 120 "the return to idle" back_at_idle || return 1
    cp demo/screen.png demo/end.png
    echo "driver: screenshot $PWD/demo/end.png"
    echo "driver: the main road is done."
}
if ! drive; then
    echo "driver: the main road did not finish; both programs keep running for a look."
fi
wait "$station"
