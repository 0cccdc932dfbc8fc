#!/usr/bin/env bash
# The real station stopped as a fee comes (pseudo-terminal coin acceptor and hoppers, the loopback
# car park): SIGTERM with no payment open, and the car park's "StartPay" of 50 a moment later,
# inside the second the unload waits before the program ends. The payment opens in that wait, on
# disk, but a stopping station switches no acceptor on; the station exits 0 with the acceptor off
# and the error log says the payment was left open. Started again on its folder, the station takes
# the payment back, a 50-dollar coin pays it, and it is reported once. A fee that comes before the
# stop (a loaded machine) is the stop during a payment instead; every run must end with the
# acceptor off, and one of up to five runs must meet the fee in the unload's wait.
#   stopped_as_a_fee_comes.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

acceptor_on() {
    [[ $(grep -aF "coin acceptor (50 dollars): switched" "$work/sim.log" | tail -n 1) == *"switched on" ]]
}

# attempt N: the stop and the fee; 0 when the fee came in the unload's wait and the restart took
# the payment back, 1 when the fee came at another moment (and every check of that held).
attempt() {
    local n=$1 code="F$1"
    local home="$work/site-$n"
    mkdir -p "$home"
    hopper_site "$home" "$work/car-park-$n"
    start_car_park "$home" --space-unanswered
    start_station "$home"
    wait_for 20 "the station" log_has "$work/sim.log" "car park received: Space?OK" ||
        fail "$code: the station never reached the car park"
    sleep 2
    kill -TERM "$station"
    sleep 0.3
    echo "server StartPay?$code?125?停車費?50?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 30 "the station to end" stopped || fail "$code: the station did not end after SIGTERM"
    wait "$station"
    local status=$?
    ((status == 0)) || fail "$code: the station ended with $status"
    # What the station wrote last reaches the device before the line closes.
    sleep 0.5
    acceptor_on && fail_with_logs "$code: the station ended with the 50-dollar acceptor on"
    local errors
    errors=$(cat "$home"/Log/Err*.LOG 2>/dev/null | iconv -f BIG5 -t UTF-8)
    if ! grep -qF "Form_Unload payment $code (0 paid) opened during the stop: acceptors off, left in PayOpen for the next start" <<<"$errors"; then
        echo "$code: the fee did not come in the unload's wait"
        kill "$sim" 2>/dev/null
        wait "$sim" 2>/dev/null
        return 1
    fi
    grep -qF "coin acceptor (50 dollars): switched on" "$work/sim.log" &&
        fail_with_logs "$code: the payment opened in the wait switched the acceptor on"
    echo "$code: the fee came in the unload's wait; the station ended with the acceptor never on and said so"
    local restart
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the payment taken back" log_has_after "$work/sim.log" "$restart" \
        "coin acceptor (50 dollars): switched on" ||
        fail_with_logs "$code: the restart did not take the payment back"
    kill -USR1 "$sim"
    wait_for 30 "the payment's report" grep -qE "car park received: PayInfo2?\?$code\?50\?0\?" \
        "$work/sim.log" || fail_with_logs "$code: the payment taken back was not reported"
    heartbeats_passed || fail "$code: the restarted station's heartbeat did not come round"
    local reports
    reports=$(grep -cE "car park received: PayInfo2?\?$code\?" "$work/sim.log")
    ((reports == 1)) || fail_with_logs "$code: $reports reports of the payment, not one"
    echo "$code: the restart took the payment back and reported it once"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    return 0
}

for n in 1 2 3 4 5; do
    attempt "$n" && exit 0
done
fail "the fee never came in the unload's wait in five runs"
