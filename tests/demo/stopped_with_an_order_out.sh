#!/usr/bin/env bash
# The real station stopped while a Taiwan Pay order is out (pseudo-terminal code reader, coin
# acceptor, hoppers and QR scanner, the loopback car park answering the code with a fee of 120,
# the loopback Taiwan Pay host leaving the order unanswered): a 50-dollar coin, the order for the other 70, then 3 s
# later
# - SIGTERM;
# - SIGTERM, and SIGKILL 5 s later;
# - SIGTERM twice, a second apart.
# Each time the station ends the payment as the order's give-up does, within the stop's bound:
# the car park gets the report of the 50 before the exit, the order is written down as uncertain
# once, and the station exits 0 (or, on the second signal, as that signal ends it). Started again on its folder, it reports nothing more, orders
# nothing again and leaves nothing open.
#   stopped_with_an_order_out.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

errlog_count() {
    local n
    n=$(cat "$1"/Log/Err*.LOG 2>/dev/null | iconv -f BIG5 -t UTF-8 | grep -cF -- "$2")
    echo "${n:-0}"
}

# stop_case NAME CODE SIGNALS...: the order out, then the signals ("TERM", "KILL" or a pause in
# seconds) in their order.
stop_case() {
    local name=$1 code=$2
    shift 2
    local home="$work/$name"
    mkdir -p "$home"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=2' 'StationID=S01' \
        'CoinCom2=2' 'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' \
        'QRCode_Com=26' 'TWPayIP=127.0.0.1' 'TWPayPort=9898' 'CardReader=21' >"$home/Client.ini"
    rm -f "$work/devices-$name"
    mkfifo "$work/devices-$name"
    exec 3<>"$work/devices-$name"
    "$sim_bin" --home "$home" --port 3515 --fee 120 --twpay-port 9898 --space-unanswered <&3 \
        >"$work/sim.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
        fail "$name: the car park did not listen on 3515"
    start_station "$home"
    wait_for 20 "the link" log_has "$work/sim.log" "car park received: Space?OK" ||
        fail "$name: the station did not connect"
    # The driver's code read by the code reader asks the car park for the fee.
    echo "code $code" >&3
    wait_for 20 "the payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "$name: the payment did not open"
    kill -USR1 "$sim"
    wait_for 10 "the coin" log_has "$work/sim.log" "car park received: AddInsertCoinLog?$code?50?" ||
        fail "$name: the coin was not reported"
    echo "twpay silence" >&3
    echo "scan ABC123" >&3
    wait_for 10 "the order" log_has "$work/sim.log" \
        "Taiwan Pay host received: TW_Pay_Order?1?S01?$code?70?ABC123?" ||
        fail "$name: no order for the 70 reached the host"
    sleep 3
    local step
    for step in "$@"; do
        case $step in
            TERM | KILL) kill -"$step" "$station" 2>/dev/null && echo "$name: SIG$step" ;;
            *) sleep "$step" ;;
        esac
    done
    wait_for 30 "the station to end" stopped || fail "$name: the station did not end"
    wait "$station"
    local status=$?
    local report="car park received: PayInfo?$code?50?1?"
    local uncertain="uncertain: Taiwan Pay order for payment $code (pay code $code), amount 70"
    if ((status == 0)); then
        [[ $(log_count "$work/sim.log" "$report") == 1 ]] ||
            fail "$name: the report of the 50 did not reach the car park once before the exit"
        echo "$name: the car park had the report of the 50 before the exit"
        [[ $(errlog_count "$home" "$uncertain") == 1 ]] ||
            fail "$name: the order was not written down as uncertain once"
        [[ -s "$home/PayOpen" ]] && fail "$name: PayOpen left behind"
    else
        # Killed (or ended by a second signal) while the stop still waited for the order's
        # result: the restart reports the cash.
        ((status == 137 || status == 143)) || fail "$name: the station ended with $status"
        echo "$name: the station was ended with $status before the stop was done"
    fi

    # Started again: the payment's cash reaches the car park once in all, the order is never sent
    # again, and nothing is left open.
    local restart
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" "$restart" \
        "car park received: Space?OK" || fail "$name: the restarted station never reached the car park"
    wait_for 60 "the report of the 50" grep -qE "car park received: PayInfo2?\?$code\?50\?1\?" \
        "$work/sim.log" || fail "$name: the report of the 50 never reached the car park"
    heartbeats_passed || fail "$name: the restarted station's heartbeat did not come round"
    kill -0 "$station" 2>/dev/null || fail "$name: the restarted station died"
    [[ $(grep -cE "car park received: PayInfo2?\?$code\?" "$work/sim.log") == 1 ]] ||
        fail "$name: the payment reported more than once"
    [[ $(log_count "$work/sim.log" "Taiwan Pay host received: TW_Pay_Order") == 1 ]] ||
        fail "$name: the order went out again"
    [[ $(errlog_count "$home" "amount 70, card ABC123") -ge 1 ]] ||
        fail "$name: the order was not written down as uncertain"
    [[ $(errlog_count "$home" "unfinished payment") == 0 ]] ||
        fail "$name: the payment written down as unfinished"
    [[ -s "$home/PayOpen" ]] && fail "$name: PayOpen left behind after the restart"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    exec 3>&-
    grep -E "car park received: (PayInfo|AddCoinLog)" "$work/sim.log" | sed "s/^/$name: /"
}

stop_case term AB1001 TERM
stop_case term_then_kill AB1002 TERM 5 KILL
stop_case term_twice AB1003 TERM 1 TERM
echo "every stop with the order out reported the cash and wrote the order down"
