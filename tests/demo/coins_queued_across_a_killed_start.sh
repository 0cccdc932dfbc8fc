#!/usr/bin/env bash
# The real station and coins that queue on the acceptor's line while it is down or starting
# (pseudo-terminal coin acceptor and hoppers, the loopback car park opening the payment by itself,
# CoinTime 5 s):
# - A payment of 30 that took nothing is killed and its time runs out while the station is down,
#   the acceptor left on. A driver drops 20 coins 0.15 s apart as the station starts; that start
#   is killed 1.2 s in and the station started again: what the killed start read and what queued
#   since reach the new start together.
# - A payment of 1000 is killed and a driver drops 24 coins while the station is down: they wait
#   on the line for the start.
# Every coin taken is told to the car park (or written down as not sent), none is taken for a
# line that sent more than a coin acceptor can, or for no payment.
#   coins_queued_across_a_killed_start.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# new_home NAME: a site with the 50-dollar acceptor and both hoppers, a 5-s countdown.
new_home() {
    local home="$work/$1"
    mkdir -p "$home"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinTime=5' 'CoinCom2=2' \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
    echo "$home"
}

# drop N SECONDS: N coins, SECONDS apart.
drop() {
    local i
    for ((i = 0; i < $1; i++)); do
        kill -USR1 "$sim"
        sleep "$2"
    done
}

all_told() { (($(told "$1" "$2") >= $(taken))); }

# killed_payment NAME CODE FEE: the payment open, then the station killed.
killed_payment() {
    local home=$1 code=$2 fee=$3
    start_car_park "$home" --open-payment "$code" --fee "$fee" --space-unanswered
    start_station "$home"
    wait_for 20 "the payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "$code: the payment did not open"
    kill -KILL "$station"
    wait "$station" 2>/dev/null
}

# restart_and_check NAME HOME CODE: the station started on HOME; every coin taken is told.
restart_and_check() {
    local name=$1 home=$2 code=$3 restart
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" "$restart" \
        "car park received: Space?OK" || fail "$name: the restarted station never reached the car park"
    wait_for 30 "every coin told" all_told "$home" "$code" ||
        fail "$name: taken $(taken), told $(told "$home" "$code")"
    heartbeats_passed || fail "$name: the restarted station's heartbeat did not come round"
    kill -0 "$station" 2>/dev/null || fail "$name: the restarted station died"
    local errors
    errors=$(cat "$home"/Log/Err*.LOG 2>/dev/null)
    local t
    t=$(told "$home" "$code")
    (($(taken) >= 600)) || fail "$name: only $(taken) taken, the backlog was too short to tell"
    (($(taken) == t)) || fail "$name: taken $(taken), told $t"
    for bad in "line error" "more reports than" "coin with no payment open"; do
        grep -qaF "$bad" <<<"$errors" && fail "$name: \"$bad\" in the error log"
    done
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    echo "$name: taken $(taken), told $t"
}

# The issue's story: the start killed during the burst.
home=$(new_home killed_start)
killed_payment "$home" B1 30
sleep 6
start_station "$home"
drop 20 0.15 &
burst=$!
sleep 1.2
kill -KILL "$station"
wait "$station" 2>/dev/null
wait "$burst"
sleep 0.3
restart_and_check killed_start "$home" B1

# Coins dropped while the station is down, waiting on the line for the start.
home=$(new_home queued_while_down)
killed_payment "$home" B2 1000
drop 24 0.05
sleep 6
restart_and_check queued_while_down "$home" B2

echo "every coin queued across a stop or a killed start was told"
