#!/usr/bin/env bash
# The real station off-screen with the 50-dollar coin acceptor and the change hoppers on
# pseudo-terminals, and the loopback car park:
# - The car park opens a payment of 30 with "StartPay" alone, no "ShowMessage" greeting before
#   it, just after a heartbeat has begun; one 50-dollar coin 7 s later, when the idle step of
#   that heartbeat and of the next have passed (the idle station's count reaches its reset in
#   one of them). The payment is reported, its 20 of
#   change paid by the hopper and reported with "AddCoinLog?".
# - "StartPay" with a fee the station cannot pay change against (below 0, beyond whole dollars
#   in 32 bits) is refused with a line in the error log and switches no acceptor on.
#   ungreeted_payment_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1' \
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
car_park_input="$work/car-park"
mkfifo "$car_park_input"
exec 3<>"$car_park_input"
start_car_park "$home" --space-unanswered
start_station "$home"
wait_for 30 "the station's first heartbeat" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station never reached the car park"

# car_park_sends TEXT: the car park sends TEXT to the station.
car_park_sends() { echo "server $1" >&3; }
# error_log_has TEXT: today's error log of the station holds TEXT.
error_log_has() { cat "$home"/Log/Err*.LOG 2>/dev/null | grep -qF -- "$1"; }

# The fee right after a heartbeat has asked for the free spaces: the heartbeat's idle step of
# that tick and of the next one both come before the coin.
asked=$(log_count "$work/sim.log" "car park received: Space?OK")
wait_for 15 "a heartbeat" asked_at_least $((asked + 1)) || fail "no heartbeat came round"
car_park_sends "StartPay?S2?61?停車費?30?0?1?0?0?2026/01/01 07:00:00?OK"
sent_at=$SECONDS
wait_for 10 "the payment to open" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
    fail "the payment did not open"
while ((SECONDS - sent_at < 7)); do sleep 0.2; done
echo "the coin goes in 7 s after the fee"
kill -USR1 "$sim"
wait_for 20 "the payment report" log_has "$work/sim.log" "car park received: PayInfo?S2?30?" ||
    fail "the payment was not reported"
wait_for 20 "the change" log_has "$work/sim.log" "change hopper (10 dollars) paid 2 coin(s)" ||
    fail "the change was not paid"
wait_for 10 "the change report" log_has "$work/sim.log" "car park received: AddCoinLog?20?S2?" ||
    fail "the change was not reported"
wait_for 10 "the acceptor off" log_has "$work/sim.log" "coin acceptor (50 dollars): switched off" ||
    fail "the acceptor was left on"
echo "the payment opened without a greeting was reported and its change paid"

# Fees the station cannot take: each is refused and switches no acceptor on.
for fee in -30 2147483648; do
    mark=$(log_lines "$work/sim.log")
    car_park_sends "StartPay?N$fee?61?停車費?$fee?0?1?0?0?2026/01/01 07:00:00?OK"
    wait_for 10 "the fee sent" log_has_after "$work/sim.log" "$mark" "car park sends: StartPay?N$fee?" ||
        fail "the car park did not send the fee $fee"
    heartbeats_passed || fail "fee $fee: the station's heartbeat did not come round"
    if log_has_after "$work/sim.log" "$mark" "coin acceptor (50 dollars): switched on"; then
        fail "fee $fee switched the acceptor on"
    fi
    wait_for 5 "the refusal" error_log_has "StartPay refused, fee not a whole number" ||
        fail "fee $fee: no refusal in the error log"
    echo "fee $fee refused, no acceptor on"
done
kill -0 "$station" 2>/dev/null || fail "the station died"
