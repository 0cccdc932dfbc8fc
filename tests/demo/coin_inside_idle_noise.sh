#!/usr/bin/env bash
# The real station at idle, no payment open, on a site with the 50-dollar acceptor and both change
# hoppers: the acceptor's line on a pseudo-terminal picks up noise (TEXT, N times MS ms apart)
# with a coin report inside it (the acceptor took a coin as the noise came), then a good report
# well after the noise. Nothing is credited or paid back, and the coin inside the noise is on
# record in the error log with its worth.
#   coin_inside_idle_noise.sh PAYSTATION PAYSTATION_SIM [N] [MS] [TEXT]
set -uo pipefail
station_bin=$1
sim_bin=$2
times=${3:-40}
every=${4:-20}
text=${5:-\\x00\\xFF\\x00\\r}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/idle"
mkdir -p "$home"
hopper_site "$home" "$work/control"
start_car_park "$home" --space-unanswered
start_station "$home"
wait_for 40 "the station at idle" log_has "$work/station.log" "back at idle:" ||
    fail "the station did not come to idle"
sleep 1
echo "coin-line $times $every $text" >&3
echo "coin-line 1 0 \\x00\\xFFCA1\\x00\\r" >&3
sleep $((times * every / 1000 + 2))
echo "coin-line 1 0 CA1\\r" >&3
sleep 2
kill -0 "$station" 2>/dev/null || fail "the station died"
noisy=$(errors | grep -aoE "coin report inside noise, not credited, it may be money: [0-9]+ coin\(s\) [0-9]+元" |
    grep -aoE "[0-9]+元$" | tr -d '元' | awk '{s += $1} END {print s + 0}')
echo "a coin inside idle noise: written down with $noisy 元"
((noisy == 50)) || fail_with_logs "the coin inside the noise is on record with $noisy, not 50"
[[ $(told "$home" S1) == 0 ]] || fail "a coin told to the car park"
((paid = $(hoppers_paid), paid == 0)) || fail "the hoppers paid $paid"
echo "on record once, nothing credited or paid"
