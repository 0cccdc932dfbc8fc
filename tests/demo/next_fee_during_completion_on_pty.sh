#!/usr/bin/env bash
# The real station with the 50-dollar coin acceptor and the change hoppers on pseudo-terminals,
# the loopback car park and a second host: payments of 30, each paid with one 50-dollar coin, and
# the next fee sent while the last payment is still completing: at once after its report (the car
# park), 0.5 s after it (the second host) and 1 s after it (the car park again, for the same
# code). Each payment's 20 of change is paid and reported under its own code, the next payment
# opens only after it, takes its own coin and is reported with it; no payment is reported empty.
#   next_fee_during_completion_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1' \
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'EInvoiceIP=127.0.0.2' >"$home/Client.ini"
car_park_input="$work/car-park"
mkfifo "$car_park_input"
exec 3<>"$car_park_input"
start_car_park "$home" --second-host 127.0.0.2 --space-unanswered
start_station "$home"
wait_for 30 "the station's first heartbeat" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station never reached the car park"
# The station is through its start-up once a heartbeat has come round.
heartbeats_passed || fail "the station's heartbeat did not come round"

sim_log="$work/sim.log"
# count_of TEXT: how many lines of the car park's log hold TEXT.
count_of() { log_count "$sim_log" "$1"; }
# at_least TEXT N: the car park's log holds TEXT on N lines or more.
at_least() { (($(count_of "$1") >= $2)); }
fee() { echo "StartPay?$1?61?停車費?30?0?1?0?0?2026/01/01 07:00:00?OK"; }

accepting="coin acceptor (50 dollars): switched on"
paid_change="change hopper (10 dollars) paid 2 coin(s)"

# The first payment opens the plain way.
ons=$(count_of "$accepting")
echo "server $(fee P1)" >&3
wait_for 15 "the first payment to open" at_least "$accepting" $((ons + 1)) ||
    fail "the first payment did not open"

# pay_then_next CODE NEXT DELAY HOW: a 50-dollar coin pays CODE; DELAY seconds after its report
# the next fee, for NEXT, comes from HOW ("server" the car park, "second" the second host).
pay_then_next() {
    local code=$1 next=$2 delay=$3 how=$4
    local reports changes paid ons
    reports=$(count_of "car park received: PayInfo?$code?30?0?")
    changes=$(count_of "car park received: AddCoinLog?20?$code?")
    paid=$(count_of "$paid_change")
    ons=$(count_of "$accepting")
    sleep 2  # the hopper check of the fee is over
    kill -USR1 "$sim"
    wait_for 20 "the report of $code" at_least "car park received: PayInfo?$code?30?0?" \
        $((reports + 1)) || fail "$code was not reported as paid"
    sleep "$delay"
    echo "$how $(fee "$next")" >&3
    wait_for 20 "the change of $code" at_least "$paid_change" $((paid + 1)) ||
        fail "the change of $code was not paid"
    wait_for 20 "the change report of $code" at_least "car park received: AddCoinLog?20?$code?" \
        $((changes + 1)) || fail "the change of $code was not reported under $code"
    wait_for 20 "$next to open" at_least "$accepting" $((ons + 1)) ||
        fail "$next did not open after $code"
    echo "$code paid, its change paid and reported; $next (sent ${delay} s after, $how) opened"
}

pay_then_next P1 P2 0 server
pay_then_next P2 P3 0.5 second
pay_then_next P3 P3 1 server
# The last payment takes its own coin and is reported with it.
reports=$(count_of "car park received: PayInfo?P3?30?0?")
sleep 2
kill -USR1 "$sim"
wait_for 20 "the last report" at_least "car park received: PayInfo?P3?30?0?" $((reports + 1)) ||
    fail "the last payment was not reported as paid"
wait_for 20 "the last change report" at_least "car park received: AddCoinLog?20?P3?" 2 ||
    fail "the change of the last payment was not reported"

if grep -E "car park received: PayInfo\?[^?]+\?0\?" "$sim_log"; then
    fail "a payment was reported with nothing paid"
fi
for code in P1 P2; do
    (($(count_of "car park received: AddCoinLog?20?$code?") == 1)) ||
        fail "the change of $code was reported $(count_of "AddCoinLog?20?$code?") times"
    (($(count_of "car park received: AddInsertCoinLog?$code?50?") == 1)) ||
        fail "the coin of $code was not reported once"
done
if cat "$home"/Log/Err*.LOG 2>/dev/null | grep -F "change not paid"; then
    fail "change was written down as not paid"
fi
kill -0 "$station" 2>/dev/null || fail "the station died"
echo "every payment kept its own money"
