#!/usr/bin/env bash
# The real station (pseudo-terminal 50-dollar coin acceptor and change hoppers, the loopback car
# park, ShowTime 1): fees of 50, each paid with one coin; the screen goes back to idle, and then a
# worn coin the acceptor was still checking as it went off is reported 4.5, 4.7 and 4.9 s after
# its "off", inside the 5 s an acceptor may take. Each is that payment's late coin: paid back by
# the hoppers and told to the car park under the payment's code, never written down as a coin
# with no payment open.
#   worn_coin_after_the_screen_went_idle.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/worn"
mkdir -p "$home"
hopper_site "$home" "$work/control" 'CoinTime=40' 'ShowTime=1'
start_car_park "$home" --space-unanswered
start_station "$home"
wait_for 20 "the station" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station never reached the car park"

paid_out() {
    grep -aoE "change hopper \((10|5) dollars\) paid [0-9]+" "$work/sim.log" |
        awk '{v = ($3 == "(10") ? 10 : 5; s += v * $6} END {print s + 0}'
}
more_than() { (($(log_count "$1" "$2") > $3)); }
paid_out_at_least() { (($(paid_out) >= $1)); }

n=0
for after in 4500 4700 4900; do
    n=$((n + 1))
    code="S$n"
    ons=$(log_count "$work/sim.log" "coin acceptor (50 dollars): switched on")
    offs=$(log_count "$work/sim.log" "coin acceptor (50 dollars): switched off")
    idles=$(log_count "$work/station.log" "back at idle:")
    echo "server StartPay?$code?125?停車費?50?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 10 "$code's acceptor on" more_than "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" "$ons" || fail_with_logs "$code: the payment did not open"
    sleep 0.5
    kill -USR1 "$sim"
    wait_for 10 "$code's off" more_than "$work/sim.log" "coin acceptor (50 dollars): switched off" \
        "$offs" || fail_with_logs "$code: the fee's coin did not switch the acceptor off"
    # The screen back at idle first; the coin's time is counted from the off all the same.
    wait_for 4 "$code's screen back at idle" more_than "$work/station.log" "back at idle:" "$idles" ||
        fail_with_logs "$code: the screen was not back at idle within 4 s of the off"
    echo "coin-after-off $after" >&3
    wait_for 6 "$code's worn coin" more_than "$work/sim.log" "coin line: a worn coin reported" \
        $((n - 1)) || fail_with_logs "$code: no worn coin $after ms after the off"
    sent=$(grep -aoE "coin line: a worn coin reported [0-9]+" "$work/sim.log" | tail -n 1 |
        awk '{print $NF}')
    # A late timer would put the coin past what an acceptor may take: no proof either way.
    ((sent < 4990)) || fail "$code: the simulator sent the coin $sent ms after the off, not $after"
    wait_for 30 "$code's coin paid back" paid_out_at_least $((50 * n)) ||
        fail_with_logs "$code: the hoppers paid $(paid_out), not $((50 * n))"
    written=$(errors | grep -acF "coin after acceptance off, not credited: $code 50元 (after acceptance off; paid back)")
    ((written == 1)) || fail_with_logs "$code: the late coin written down as paid back $written time(s), not once"
    told=$(told "$home" "$code")
    ((told == 100)) || fail_with_logs "$code: told $told under $code, not the fee's coin and the late one"
    echo "$code: a worn coin $sent ms after the off, with the screen back at idle: paid back, told under $code"
done

sleep 2
errors | grep -aqF "no payment open" && fail_with_logs "a late coin written down as a coin with no payment open"
(($(paid_out) == 150)) || fail_with_logs "the hoppers paid $(paid_out), not the three late coins' 150"
kill -0 "$station" 2>/dev/null || fail "the station died"
echo "every worn coin after the screen went idle was paid back and told under its payment"
