#!/usr/bin/env bash
# The real station at idle on a site with the 50-dollar acceptor and both change hoppers: the
# acceptor's line on a pseudo-terminal picks up binary noise (READS reads of 64 bytes, 60 ms
# apart, each ending in what may be the start of a report after a noise byte), with a coin report
# inside it when COIN is 1; QUIET s later the car park opens a payment of 100 and the driver drops
# two 50-dollar coins, the first alone in its read. Both coins are credited and told, the payment
# is reported, the acceptor is not switched off for it, and the coin inside the noise is on record
# with its worth.
#   payment_after_idle_noise.sh PAYSTATION PAYSTATION_SIM [COIN] [READS] [QUIET]
set -uo pipefail
station_bin=$1
sim_bin=$2
coin_inside=${3:-0}
reads=${4:-160}
quiet=${5:-6}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/idle"
mkdir -p "$home"
hopper_site "$home" "$work/control" 'CoinTime=40'
start_car_park "$home" --space-unanswered
start_station "$home"
wait_for 40 "the station at idle" log_has "$work/station.log" "back at idle:" ||
    fail "the station did not come to idle"
sleep 1
# FF 55 AA 7E 00 over and over: 64 bytes end in FF 55 AA 7E, "\xFFU" and a Big5 character.
noise=$(printf '\\xFF\\x55\\xAA\\x7E\\x00%.0s' $(seq 1 12))'\xFF\x55\xAA\x7E'
echo "coin-line $reads 60 $noise" >&3
if ((coin_inside == 1)); then
    sleep $((reads * 60 / 2000))
    echo "coin-line 1 0 \\x00\\xFFCA1\\x00" >&3
fi
sleep $((reads * 60 / 1000 + quiet))
log_has "$work/sim.log" "device input: coin-line" || fail "the simulator did not take the noise"
kill -0 "$station" 2>/dev/null || fail "the station died in the noise"
echo "$reads reads of noise$( ((coin_inside == 1)) && echo " with a coin inside"), the fee $quiet s later"

car_park_opens S1 100
sleep 1
kill -USR1 "$sim"
wait_for 10 "the first coin told" log_has "$work/sim.log" "car park received: AddInsertCoinLog?S1?50?" ||
    fail_with_logs "the driver's first coin, alone in its read, was not credited"
sleep 2
kill -USR1 "$sim"
wait_for 20 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?S1?" ||
    fail_with_logs "the payment was not reported"
[[ $(taken) == 100 ]] || fail_with_logs "the acceptor took $(taken), not the driver's 100"
[[ $(told "$home" S1) == 100 ]] || fail_with_logs "told $(told "$home" S1) of the driver's 100"
if errors | grep -aqE "line fault, coin report among line errors|report cut across reads.*then"; then
    fail_with_logs "a driver's coin was refused or glued to the noise"
fi
noisy=$(errors | grep -aoE "coin report inside noise, not credited, it may be money: [0-9]+ coin\(s\) [0-9]+元" |
    grep -aoE "[0-9]+元$" | tr -d '元' | awk '{s += $1} END {print s + 0}')
((noisy == 50 * coin_inside)) || fail_with_logs "the coin inside the noise is on record with $noisy"
echo "both coins credited and told, the payment reported once; the coin inside the noise on record with $noisy 元"
