#!/usr/bin/env bash
# The real station stopped by the system (SIGSTOP, as a long disk sync or a starved machine stops
# it) while a payment of 1000 is open (CoinTime 40, both hoppers fitted): a driver drops 16 coins
# on the 50-dollar acceptor 0.3 s apart, each its own whole report on the pseudo-terminal, and the
# station goes on (SIGCONT). It reads the 64 bytes at once and the line is quiet after them: all
# 800 is credited, told to the car park and in the payment's report; nothing is taken for a line
# that sent more than a coin acceptor can. The same stall with the line misbehaving:
#   stuck: a coin is read just before the stall; in the stall the line sends "CA1" CR every 20 ms,
#          150 reports, far more than an acceptor can send in the time: written down once as
#          money, nothing of it credited; the coin before it is.
#   stuck-after-quiet: the same, with the line quiet for 8 s between that coin and the stall:
#          what the line could send is counted from the station's last look at it, not from
#          that coin.
#   noise: six coins in the stall, 00 FF and a CR after each: the noise is a line error, the
#          coins are whole reports beside it: all 300 credited, told to the car park.
#   coins_read_after_a_stall.sh PAYSTATION PAYSTATION_SIM [coins|stuck|stuck-after-quiet|noise]
set -uo pipefail
station_bin=$1
sim_bin=$2
fault=${3:-coins}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/stall"
mkdir -p "$home"
start_coin_payment "$home" 1000

errors_have() { errors | grep -qaF -- "$1"; }
told_at_least() { (($(told "$home" S1) >= $1)); }

case $fault in
coins)
    kill -STOP "$station"
    for ((i = 0; i < 16; i++)); do
        kill -USR1 "$sim"
        sleep 0.3
    done
    sleep 0.5
    kill -CONT "$station"
    wait_for 20 "the 800 told" told_at_least 800 || fail_with_logs "taken $(taken), told $(told "$home" S1)"
    (($(taken) == 800)) || fail_with_logs "the acceptor took $(taken), not 800"
    wait_for 60 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?S1?" ||
        fail_with_logs "the payment was never reported"
    grep -aF "car park received: PayInfo?S1?" "$work/sim.log"
    for bad in "more reports than" "line error" "no payment open"; do
        errors_have "$bad" && fail_with_logs "\"$bad\" in the error log"
    done
    (($(told "$home" S1) == 800)) || fail_with_logs "told $(told "$home" S1), not 800"
    echo "16 coins read after a stall: taken $(taken), told $(told "$home" S1)"
    ;;
stuck | stuck-after-quiet)
    kill -USR1 "$sim"
    wait_for 20 "the coin before the stall told" told_at_least 50 ||
        fail_with_logs "the coin before the stall was not told"
    [[ $fault == stuck-after-quiet ]] && sleep 8
    kill -STOP "$station"
    echo 'coin-line 150 20 CA1\r' >&3
    sleep 3.5
    kill -CONT "$station"
    wait_for 20 "the stuck line written down" errors_have \
        "line sent more reports than a coin acceptor can, not credited:" ||
        fail_with_logs "the stuck line was not written down"
    heartbeats_passed 1
    (($(told "$home" S1) == 50)) || fail_with_logs "told $(told "$home" S1), not 50"
    errors | grep -aF "more reports than" | cut -c1-160
    echo "a stuck line through a stall ($fault): told $(told "$home" S1) (the coin before it)"
    ;;
noise)
    kill -STOP "$station"
    for ((i = 0; i < 6; i++)); do
        kill -USR1 "$sim"
        sleep 0.3
        echo 'coin-line 1 0 \x00\xFF\r' >&3
        sleep 0.2
    done
    sleep 0.5
    kill -CONT "$station"
    wait_for 20 "the 300 told" told_at_least 300 ||
        fail_with_logs "taken $(taken), told $(told "$home" S1)"
    heartbeats_passed 1
    (($(taken) == 300)) || fail_with_logs "the acceptor took $(taken), not 300"
    (($(told "$home" S1) == 300)) || fail_with_logs "told $(told "$home" S1), not 300"
    errors_have "line error, not a coin report" || fail_with_logs "the noise was not logged"
    errors_have "more reports than" && fail_with_logs "coins beside noise read as chatter"
    echo "noise beside six coins through a stall: taken $(taken), told $(told "$home" S1)"
    ;;
*) fail "unknown fault $fault" ;;
esac
kill -0 "$station" 2>/dev/null || fail "the station died"
