#!/usr/bin/env bash
# The real station with the CF7000 coin changer and the bank-note validator that paystation-sim
# offers on pseudo-terminals, driven by lines on its standard input: the loopback car park opens a
# payment of 130 by itself, the driver feeds a 100-dollar note and drops a 50-dollar coin into the
# changer; the payment reaches the car park once and the changer pays the 20 of change.
#   changer_and_notes_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'EnCF7000=1' 'CF7000Com=17' \
    'OpenPaperCoin=1' 'PaperCoinCom=8' 'IsICTPaper=1' >"$home/Client.ini"
# The car park's control lines come through a pipe, written as the payment goes.
mkfifo "$work/control"
exec 3<>"$work/control"
car_park_input="$work/control"
start_car_park "$home" --open-payment N1 --fee 130 --space-unanswered
start_station "$home"
# The car park greets the driver before it opens the payment, as it does after a fee query.
wait_for 20 "the station's first message" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station never reached the car park"
echo "server ShowMessage?開始繳費" >&3
wait_for 20 "the changer to take coins" log_has "$work/sim.log" "coin changer: switched on" ||
    fail "the changer was not switched on"
wait_for 20 "the note validator to take notes" log_has "$work/sim.log" \
    "note validator: switched on" || fail "the note validator was not switched on"
# The countdown's first tick puts the code being paid on the screen; notes count from then on.
sleep 2
echo "note 100" >&3
wait_for 20 "the note" log_has "$work/sim.log" "note validator stacked a 100-dollar note" ||
    fail "the note was not taken"
echo "changer 50" >&3
wait_for 20 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?N1?" ||
    fail "the payment never reached the car park"
wait_for 20 "the change" log_has "$work/sim.log" "coin changer paid 2 of 2 coin(s) of 10 dollars" ||
    fail "the changer did not pay the change"
heartbeats_passed || fail "the station's heartbeat did not come round"
kill -0 "$station" 2>/dev/null || fail "the station died"
reports=$(grep -cE "car park received: PayInfo2?\?N1\?" "$work/sim.log")
((reports == 1)) || fail "$reports reports of the payment, not one"
grep -E "car park received: (Add|PayInfo)|coin changer paid|note validator" "$work/sim.log"
echo "the changer and the note validator took the payment"
