#!/usr/bin/env bash
# The real station with a car park that acknowledges late: pseudo-terminal coin acceptor and
# hoppers, the loopback car park opening a payment of 30 by itself and answering each live
# "PayInfo?" 7.5 s after it arrives, one 50-dollar coin. The station sends the report, resends it
# once and files it in ReSend before the answer comes; the answer takes the filed copy back, so
# in the 40 s after the report the payment reaches the car park at most twice (live and resent),
# and nothing is left in ReSend or PayOpen. Stored reports are acknowledged with "RePayInfo2".
#   late_acknowledgement.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

code=L1
home="$work/late_ack"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
    'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
start_car_park "$home" --open-payment "$code" --space-unanswered --ack-late 7500
start_station "$home"
wait_for 20 "the payment to open" log_has "$work/sim.log" \
    "coin acceptor (50 dollars): switched on" || fail "the payment did not open"
kill -USR1 "$sim"
wait_for 30 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?$code?" ||
    fail "the payment never reached the car park"
wait_for 20 "the late acknowledgement" log_has "$work/sim.log" "car park sent: RePayInfo" ||
    fail "the car park's late acknowledgement never went"
# Eight whole heartbeats of 5 s: the 40 s after the report, in which the replay of ReSend runs
# at every heartbeat.
heartbeats_passed 8 || fail "the station's heartbeat did not come round"
kill -0 "$station" 2>/dev/null || fail "the station died"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null

grep -E "car park (received: PayInfo|sen[dt].*RePayInfo)" "$work/sim.log"
reached=$(grep -cE "car park received: PayInfo2?\?$code\?" "$work/sim.log")
((reached >= 1 && reached <= 2)) || fail "the payment reached the car park $reached times"
shopt -s nullglob
left=("$home"/ReSend/*.txt "$home"/ReSendWait/*.txt)
((${#left[@]} == 0)) || fail "reports left behind: ${left[*]}"
[[ -s "$home/PayOpen" ]] && fail "PayOpen left behind"
echo "the late-acknowledged payment reached the car park $reached times"
