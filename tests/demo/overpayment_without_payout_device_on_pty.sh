#!/usr/bin/env bash
# The real station of a site with no payout device at all (the 50-dollar coin acceptor on a
# pseudo-terminal, no hopper, no changer, no coin machine) and the loopback car park: fee 30,
# one 50-dollar coin. The coin is reported with all 50 and the payment with the fee; no change
# is paid, no change message goes out and nothing is written down as change not paid.
#   overpayment_without_payout_device_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' >"$home/Client.ini"
car_park_input="$work/car-park"
mkfifo "$car_park_input"
exec 3<>"$car_park_input"
start_car_park "$home" --space-unanswered
start_station "$home"
wait_for 30 "the station's first heartbeat" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station never reached the car park"
heartbeats_passed || fail "the station's heartbeat did not come round"

sim_log="$work/sim.log"
error_log() { cat "$home"/Log/Err*.LOG 2>/dev/null; }

echo "server StartPay?P1?61?停車費?30?0?1?0?0?2026/01/01 07:00:00?OK" >&3
wait_for 15 "the payment to open" log_has "$sim_log" "coin acceptor (50 dollars): switched on" ||
    fail "the payment did not open"
sleep 1
kill -USR1 "$sim"
wait_for 10 "the coin reported" log_has "$sim_log" "car park received: AddInsertCoinLog?P1?50?" ||
    fail "the coin was not reported"
wait_for 20 "the payment report" log_has "$sim_log" "car park received: PayInfo?P1?30?0?" ||
    fail "the payment was not reported"
wait_for 10 "the acceptor off" log_has "$sim_log" "coin acceptor (50 dollars): switched off" ||
    fail "the acceptor was left on"
# Time for a change message to have gone, had the station made one.
heartbeats_passed || fail "the station's heartbeat did not come round"
if log_has "$sim_log" "car park received: AddCoinLog"; then
    fail "a change message went out on a site with no payout device"
fi
if error_log | grep -qF "change not paid"; then
    error_log
    fail "change was written down as not paid on a site with no payout device"
fi
(($(log_count "$sim_log" "car park received: PayInfo?P1?") == 1)) || fail "P1 was reported twice"
kill -0 "$station" 2>/dev/null || fail "the station died"
echo "no change message, no shortfall: the coin reported with its 50, the payment with its 30"
