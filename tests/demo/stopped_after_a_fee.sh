#!/usr/bin/env bash
# The real station stopped a moment after the car park's fee (pseudo-terminal 50-dollar coin
# acceptor, change hoppers and single-byte note validator, the loopback car park): SIGTERM 0.05,
# 0.1 and 0.2 s after the "StartPay", while the fee reply is still switching the devices on and
# waits for the hoppers' answer and the note validator's second byte; and two SIGTERMs 0.3 s
# apart, the second ending the program at once. Every run ends with the coin acceptor and the
# note validator off.
#   stopped_after_a_fee.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# last_said DEVICE: the last "switched on" or "switched off" the device reported; "off" when it
# never was switched (it starts off).
last_said() {
    local line
    line=$(grep -aF "$1: switched" "$work/sim.log" | tail -n 1)
    [[ "$line" == *"switched on" ]] && echo on || echo off
}

# attempt N AFTER [SECOND]: the fee, SIGTERM AFTER seconds later, and a second SIGTERM SECOND
# seconds after the first when given.
attempt() {
    local n=$1 after=$2 second=${3:-} code="T$1"
    home="$work/site-$n"
    mkdir -p "$home"
    hopper_site "$home" "$work/car-park-$n" 'OpenPaperCoin=1' 'PaperCoinCom=8' 'IsICTPaper=1'
    start_car_park "$home" --space-unanswered
    start_station "$home"
    wait_for 20 "the station" log_has "$work/sim.log" "car park received: Space?OK" ||
        fail "$code: the station never reached the car park"
    sleep 2
    echo "server StartPay?$code?125?停車費?100?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    sleep "$after"
    kill -TERM "$station"
    if [[ -n "$second" ]]; then
        sleep "$second"
        kill -TERM "$station" 2>/dev/null
    fi
    wait_for 40 "the station to end" stopped || fail_with_logs "$code: the station did not end"
    wait "$station"
    local status=$?
    # Without a second signal the stop ends the program as the operator's exit does.
    [[ -n "$second" ]] || ((status == 0)) || fail_with_logs "$code: the station ended with $status"
    # What the station wrote last reaches the devices before the lines close.
    sleep 0.5
    local device
    for device in "coin acceptor (50 dollars)" "note validator"; do
        [[ $(last_said "$device") == off ]] ||
            fail_with_logs "$code: the station ended with the $device on"
    done
    echo "$code: SIGTERM ${after} s after the fee${second:+ and again ${second} s later}:" \
        "$(grep -acF ": switched on" "$work/sim.log") switch(es) on, every device off at the end"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    exec 3>&-
}

attempt 1 0.05
attempt 2 0.1
attempt 3 0.2
attempt 4 0.05 0.3
attempt 5 0.1 0.3
attempt 6 0.2 0.3
echo "every stop after a fee left the coin acceptor and the note validator off"
