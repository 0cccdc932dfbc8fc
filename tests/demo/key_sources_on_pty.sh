#!/usr/bin/env bash
# The real station off-screen with the loopback car park and its devices on pseudo-terminals:
# at idle the counting hopper is told "off" (02 39 32 03) about once a second; the metal keypad's
# service code 2935 and its plus key send "StartCF?OK"; "1234" and Enter in one read of the metal
# keypad ask for "PayMoney?1234?1?OK"; the code reader's "ab-12 34" in pieces asks for
# "PayMoney?ab1234?1?OK".
#   key_sources_on_pty.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CountPayCoinCom=10' \
    'MetalCom=20' 'CardReader=21' >"$home/Client.ini"

# The car park's device input comes from this pipe; fees are not answered, so the station
# returns to idle by itself between the stories; the free-space query is not answered either, so
# that every heartbeat of the station shows.
mkfifo "$work/devices"
exec 3<>"$work/devices"
"$sim_bin" --home "$home" --port 3515 --no-fee --space-unanswered <&3 >"$work/sim.log" 2>&1 &
sim=$!
pids+=("$sim")
wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
    fail "the car park did not listen on 3515"
start_station "$home"
WAIT_CHECK=alive
alive() { kill -0 "$station" 2>/dev/null || fail "the station died"; }

off="counting hopper received: 02 39 32 03"
wait_for 30 "the housekeeping's first off" log_has "$work/sim.log" "$off" ||
    fail "the counting hopper was never told off"
# About once a second: five more "off"s take between 3.5 s (not a burst) and 12.5 s (not a
# slower round), timed from the first to the sixth as they reach the hopper.
offs_from() { (($(log_count "$work/sim.log" "$off") >= $1)); }
first=$(log_count "$work/sim.log" "$off")
wait_for 10 "the next off" offs_from $((first + 1)) || fail "the counting hopper was told off only once"
from=$(date +%s%N)
wait_for 30 "five more offs" offs_from $((first + 6)) ||
    fail "the counting hopper was told off fewer than 5 times in 30 s"
ms=$((($(date +%s%N) - from) / 1000000))
((ms >= 3500 && ms <= 12500)) || fail "5 more offs came in ${ms} ms, not about 5 s"
echo "the counting hopper was told off 5 more times in ${ms} ms"

for key in 2 9 3 5 '\x69'; do
    echo "metal $key" >&3
    sleep 0.2
done
wait_for 10 "StartCF" log_has "$work/sim.log" "car park received: StartCF?OK" ||
    fail "service code 2935 and the plus key did not send StartCF?OK"
echo "metal keypad: 2935 and plus sent StartCF?OK"

echo 'metal 1234\r' >&3
wait_for 10 "the metal keypad's query" log_has "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
    fail "1234 and Enter in one read did not ask for PayMoney?1234?1?OK"
echo "metal keypad: 1234 and Enter in one read asked for PayMoney?1234?1?OK"

# The unanswered query returns the station to idle after two ticks of its 5-second reply timer
# (the first one waits for the fee): surely once three whole heartbeats (5 s each) have passed.
heartbeats_passed 3 || fail "the station's heartbeat did not come round after the query"
echo 'code ab-12 34' >&3
wait_for 10 "the code reader's query" log_has "$work/sim.log" "car park received: PayMoney?ab1234?1?OK" ||
    fail_with_logs "the code reader's ab-12 34 did not ask for PayMoney?ab1234?1?OK"
echo "code reader: ab-12 34 asked for PayMoney?ab1234?1?OK"
[[ $(log_count "$work/sim.log" "car park received: PayMoney?") == 2 ]] ||
    fail "queries other than 1234 and ab1234 went to the car park"
[[ $(log_count "$work/sim.log" "car park received: StartCF?OK") == 1 ]] ||
    fail "StartCF?OK sent more than once"
