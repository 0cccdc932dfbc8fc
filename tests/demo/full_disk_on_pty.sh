#!/usr/bin/env bash
# The real station with its program folder on a 400 kB tmpfs that fills up during a payment
# (pseudo-terminal coin acceptor and hoppers, the loopback car park opening a payment of 9999 by
# itself). The first 50-dollar coin that cannot be written down switches the acceptor off at
# once, a coin after it is returned, and the station says so on its console once. The disk is freed: the
# station says it takes money again and writes the payment down; killed and started again, it has
# lost nothing: the payment reached the car park once or is written down unfinished.
# The tmpfs is mounted in a mount namespace of the test's own (root only; skipped elsewhere).
#   full_disk_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=small_disk_lib.sh
source "$(dirname "$0")/small_disk_lib.sh"
mount_small_disk
home="$disk/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
    'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
start_car_park "$home" --open-payment D4 --fee 9999 --space-unanswered
start_station "$home"
wait_for 20 "the payment to open" log_has "$work/sim.log" \
    "coin acceptor (50 dollars): switched on" || fail "the payment did not open"

# The disk fills up; the driver's coins go in. The payment's journal holds the block its first
# record (at the fee) took, and the file system still takes records into it: the coin whose
# record no longer fits is the first that cannot be written down.
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
for i in $(seq 1 64); do head -c 512 /dev/zero >"$disk/filler$i" 2>/dev/null; done
coins_reported() { (($(log_count "$work/sim.log" "car park received: AddInsertCoinLog?D4?50?") >= $1)); }
for i in $(seq 1 40); do
    log_has "$work/sim.log" "coin acceptor (50 dollars): switched off" && break
    # A second 50 in the same second is no message of its own: one coin a second.
    sleep 1.1
    log_has "$work/sim.log" "coin acceptor (50 dollars): switched off" && break
    kill -USR1 "$sim"
    wait_for 10 "coin $i" coins_reported "$i" ||
        fail "coin $i was not reported"
done
wait_for 10 "the acceptor switched off" log_has "$work/sim.log" \
    "coin acceptor (50 dollars): switched off" || fail "the acceptor stayed on"
wait_for 10 "the station to say so" log_has "$work/station.log" "PayOpen cannot be written" ||
    fail "the station did not say that it cannot write the payment down"
kill -USR1 "$sim"
wait_for 10 "the second coin" log_has "$work/sim.log" "returned (the acceptor is off)" ||
    fail "a second coin was taken"

# The disk is freed: the payment held in memory is written down at once.
rm -f "$disk/filler"*
wait_for 10 "the station to take money again" log_has "$work/station.log" \
    "PayOpen can be written again" || fail "the station never wrote the payment down"
grep -qaF "D4" "$home/PayOpen" || fail "the payment is not in PayOpen"

# Its countdown ends it; whatever became of it then, a stop and a restart lose nothing: it
# reached the car park once, or the restart takes it back and its countdown's end reports it.
heartbeats_passed 3 || fail "the station's heartbeat did not come round"
kill -0 "$station" 2>/dev/null || fail "the station died"
said=$(grep -cF "PayOpen cannot be written" "$work/station.log")
((said == 1)) || fail "the station said $said times that it cannot write the payment down"
kill -KILL "$station"
wait "$station" 2>/dev/null
restart=$(log_lines "$work/sim.log")
start_station "$home"
wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" "$restart" \
    "car park received: Space?OK" || fail "the restarted station never reached the car park"
# A payment still taking money is taken back by the restart and reported when its countdown ends.
wait_for 60 "the payment's report" grep -qE "car park received: PayInfo2?\?D4\?" "$work/sim.log" ||
    fail "the payment never reached the car park"
heartbeats_passed || fail "the restarted station's heartbeat did not come round"
reports=$(grep -cE "car park received: PayInfo2?\?D4\?" "$work/sim.log")
unfinished=$(cat "$home/Log/Err"*.LOG 2>/dev/null | grep -acF "unfinished payment: D4 fee 9999")
((reports + unfinished == 1)) ||
    fail "$reports reports of the payment and $unfinished written down unfinished, not one in all"
coins=$(grep -cF "driver drops a 50-dollar coin: taken" "$work/sim.log")
credited=$(grep -cF "car park received: AddInsertCoinLog?D4?50?" "$work/sim.log")
((coins == credited)) || fail "$coins coins taken, $credited credited"
grep -E "car park received: (AddInsertCoinLog|PayInfo)" "$work/sim.log"
echo "no money was taken that could not be written down, and none was lost"
