#!/usr/bin/env bash
# The real station with the coin acceptor and the change hoppers on pseudo-terminals, the 10-dollar
# hopper confirming each order 8 s after it (the station waits 5 s): the car park opens a payment
# of 30 by itself, one 50-dollar coin. The hopper pays the 20; the error log writes the order
# down as uncertain once and then its late confirmation; nothing is written down as change not
# paid and the car park is told no change of 0.
#   hopper_confirms_late_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
    'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
start_car_park "$home" --open-payment L1 --space-unanswered --hopper-confirms-late 8000
start_station "$home"
sim_log="$work/sim.log"
error_log() { cat "$home"/Log/Err*.LOG 2>/dev/null | iconv -c -f BIG5 -t UTF-8; }
late_written() { error_log | grep -qF -- "$late"; }

wait_for 20 "the payment to open" log_has "$sim_log" "coin acceptor (50 dollars): switched on" ||
    fail "the payment did not open"
kill -USR1 "$sim"
wait_for 20 "the payment report" log_has "$sim_log" "car park received: PayInfo?L1?30?" ||
    fail "the payment was not reported"
wait_for 20 "the hopper's 20" log_has "$sim_log" "change hopper (10 dollars) paid 2 coin(s)" ||
    fail "the hopper did not pay the change"
late="late confirmation: the payout written down as uncertain went out: 2 coin(s) from the 10-dollar hopper on MSComm7 for payment L1"
wait_for 20 "the late confirmation written down" late_written ||
    { error_log; fail "the late confirmation was not written down"; }
# Time for a change message to have gone, had the station made one.
heartbeats_passed || fail "the station's heartbeat did not come round"
uncertain="uncertain: change payout for payment L1 (pay code L1), amount 20, 2 coin(s) from the 10-dollar hopper on MSComm7, not known whether it went out"
(($(error_log | grep -cF "$uncertain") == 1)) || { error_log; fail "the order not written down as uncertain once"; }
(($(error_log | grep -cF "$late") == 1)) || { error_log; fail "the late confirmation not written once"; }
if error_log | grep -qF "change not paid"; then
    error_log
    fail "the change the hopper paid was written down as not paid"
fi
if log_has "$sim_log" "car park received: AddCoinLog"; then
    fail "the car park was told a change the station does not know"
fi
[[ ! -s "$home/PayOpen" ]] || fail "the payment was left open"
kill -0 "$station" 2>/dev/null || fail "the station died"
echo "the hopper's late order written down as uncertain, then its confirmation; no 0 told"
