#!/usr/bin/env bash
# The real station (the 50-dollar coin acceptor, the token acceptor in hours mode and the hoppers
# on pseudo-terminals, the loopback car park): payment A of 100 open with nothing paid, and the
# driver's 50 coin, or an hours token, written on its line 20 ms before the car park sends the fee
# of another car, B. The coin is credited to A and reported with A, the token's hours are granted
# to A; nothing of either goes to the car park under B (RUNS times each, default 3).
#   money_on_its_way_as_another_fee_comes_on_pty.sh PAYSTATION PAYSTATION_SIM [RUNS]
set -uo pipefail
station_bin=$1
sim_bin=$2
runs=${3:-3}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# received TEXT: how many messages the car park received that begin with TEXT.
received() { grep -acF "car park received: $1" "$work/sim.log"; }

# fee_over KIND N: A$N opened, its money (KIND coin or token) 20 ms before B$N's fee.
fee_over() {
    local kind=$1 n=$2 a="A$2" b="B$2"
    home="$work/$kind-$n"
    mkdir -p "$home"
    hopper_site "$home" "$work/control-$kind-$n" 'CoinCom4=13' 'TokenMode=0' 'TokenHour=2' \
        'TokenMaxHour=4' 'CoinTime=15'
    start_car_park "$home" --open-payment "$a" --fee 100 --space-unanswered
    start_station "$home"
    wait_for 20 "the acceptors on for $a" log_has "$work/sim.log" "token acceptor: switched on" ||
        fail "$kind $n: the acceptors were not switched on for $a"
    sleep 1
    if [[ $kind == coin ]]; then
        echo 'coin-line 1 0 CA1\r' >&3
    else
        echo 'token-line 1 0 CA1\r' >&3
    fi
    sleep 0.02
    echo "server StartPay?$b?5?停車費?60?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    if [[ $kind == coin ]]; then
        wait_for 40 "$a reported" log_has "$work/sim.log" "car park received: PayInfo?$a?50?" ||
            fail_with_logs "coin $n: $a was not reported with its 50"
        (($(received "AddInsertCoinLog?$a?50?") == 1)) ||
            fail_with_logs "coin $n: the coin was not told once under $a"
    else
        wait_for 20 "the hours of $a" log_has "$work/sim.log" "car park received: PayInfo3?$a?" ||
            fail_with_logs "token $n: the token's hours were not granted to $a"
    fi
    heartbeats_passed || fail "$kind $n: the station's heartbeat did not come round"
    local taken
    taken=$(grep -aE "car park received: (AddInsertCoinLog\?$b\?|PayInfo3\?$b\?|PayInfo\?$b\?[1-9])" "$work/sim.log")
    [[ -z "$taken" ]] || fail_with_logs "$kind $n: $b took $a's money: $taken"
    echo "$kind $n: credited to $a, nothing of it under $b"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    exec 3>&-
}

for kind in coin token; do
    for ((n = 1; n <= runs; n++)); do
        fee_over "$kind" "$n"
    done
done
echo "money on its way as another car's fee came stayed with the car that put it in"
