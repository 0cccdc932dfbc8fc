#!/usr/bin/env bash
# The real station stopped by the system (SIGSTOP, as a long disk sync or a starved machine stops
# it) while a payment of 1000 is open (CoinTime 40, both hoppers fitted): a driver drops 16 coins
# on the 50-dollar acceptor 0.3 s apart, each its own whole report on the pseudo-terminal, and the
# station goes on (SIGCONT). It reads the 64 bytes at once and the line is quiet after them: all
# 800 is credited, told to the car park and in the payment's report; nothing is taken for a line
# that sent more than a coin acceptor can.
#   coins_read_after_a_stall.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/stall"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinTime=40' 'CoinCom2=2' \
    'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"

all_told() { (($(told "$home" S1) >= 800)); }

start_car_park "$home" --open-payment S1 --fee 1000 --space-unanswered
start_station "$home"
wait_for 20 "the payment to open" log_has "$work/sim.log" \
    "coin acceptor (50 dollars): switched on" || fail "the payment did not open"
sleep 1

kill -STOP "$station"
for ((i = 0; i < 16; i++)); do
    kill -USR1 "$sim"
    sleep 0.3
done
sleep 0.5
kill -CONT "$station"

wait_for 20 "the 800 told" all_told || fail_with_logs "taken $(taken), told $(told "$home" S1)"
(($(taken) == 800)) || fail_with_logs "the acceptor took $(taken), not 800"
wait_for 60 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?S1?" ||
    fail_with_logs "the payment was never reported"
grep -aF "car park received: PayInfo?S1?" "$work/sim.log"
kill -0 "$station" 2>/dev/null || fail "the station died"
errors=$(cat "$home"/Log/Err*.LOG 2>/dev/null | iconv -f BIG5 -t UTF-8 2>/dev/null)
for bad in "more reports than" "line error" "no payment open"; do
    grep -qaF "$bad" <<<"$errors" && fail_with_logs "\"$bad\" in the error log"
done
(($(told "$home" S1) == 800)) || fail_with_logs "told $(told "$home" S1), not 800"
echo "16 coins read after a stall: taken $(taken), told $(told "$home" S1)"
