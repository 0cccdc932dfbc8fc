#!/usr/bin/env bash
# The real station with the 50-dollar coin acceptor and the change hoppers on pseudo-terminals and
# the loopback car park: a payment of 130 holds 100 (two 50-dollar coins) when the car park shows
# a message, once alone and once before a fee the station refuses. The message's return to idle
# ends the payment as its countdown's end does: the acceptor goes off and the 100 is reported with
# what is still owed; the station then returns to idle, and a coin dropped there is not taken.
#   message_over_money_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1' \
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'CoinTime=90' >"$home/Client.ini"
car_park_input="$work/car-park"
mkfifo "$car_park_input"
exec 3<>"$car_park_input"
start_car_park "$home" --space-unanswered
start_station "$home"
wait_for 30 "the station's first heartbeat" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station never reached the car park"
# The station is through its start-up once a heartbeat has come round.
heartbeats_passed || fail "the station's heartbeat did not come round"

sim_log="$work/sim.log"
count_of() { log_count "$sim_log" "$1"; }
at_least() { (($(count_of "$1") >= $2)); }
error_log_has() { cat "$home"/Log/Err*.LOG 2>/dev/null | grep -qF -- "$1"; }

# message_over_money CODE [REFUSED]: 100 of 130 paid for CODE, then the message (and a fee for
# REFUSED, which the station refuses while CODE holds money).
message_over_money() {
    local code=$1 refused=${2:-}
    local ons offs taken
    ons=$(count_of "coin acceptor (50 dollars): switched on")
    echo "server ShowMessage?開始繳費?OK" >&3
    echo "server StartPay?$code?61?停車費?130?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 15 "$code to open" at_least "coin acceptor (50 dollars): switched on" $((ons + 1)) ||
        fail "$code did not open"
    sleep 2
    # One coin at a time, the second a second after the first was reported: the car park takes a
    # second 50 in the same second for a repeat, and the station sends it no message of its own.
    local coin
    for coin in 1 2; do
        taken=$(count_of "driver drops a 50-dollar coin: taken")
        kill -USR1 "$sim"
        wait_for 10 "coin $coin taken" at_least "driver drops a 50-dollar coin: taken" \
            $((taken + 1)) || fail_with_logs "coin $coin of $code was not taken"
        wait_for 10 "coin $coin reported" at_least "car park received: AddInsertCoinLog?$code?50?" \
            "$coin" || fail_with_logs "coin $coin of $code was not reported"
        sleep 1.1
    done
    offs=$(count_of "coin acceptor (50 dollars): switched off")
    echo "server ShowMessage?請稍候?OK" >&3
    [[ -n "$refused" ]] &&
        echo "server StartPay?$refused?61?停車費?60?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 25 "the report of $code" log_has "$sim_log" "car park received: PayInfo?$code?100?1?" ||
        fail_with_logs "the 100 of $code was never reported"
    wait_for 10 "the acceptor off" at_least "coin acceptor (50 dollars): switched off" \
        $((offs + 1)) || fail "the acceptor was left on after $code ended"
    echo "$code: its 100 reported with the debt, the acceptor off"
    # The station returns to idle; a coin dropped there is not taken.
    sleep 15
    local mark
    mark=$(log_lines "$sim_log")
    kill -USR1 "$sim"
    wait_for 10 "the coin at idle" log_has_after "$sim_log" "$mark" \
        "driver drops a 50-dollar coin" || fail "the coin at idle was not dropped"
    log_has_after "$sim_log" "$mark" "driver drops a 50-dollar coin: returned" ||
        fail "a coin was taken at idle after $code"
    sleep 1
    if error_log_has "coin with no payment open"; then
        fail "a coin was taken at idle after $code"
    fi
    (($(count_of "car park received: PayInfo?$code?") == 1)) || fail "$code was reported twice"
}

message_over_money M1
message_over_money M2 N2
kill -0 "$station" 2>/dev/null || fail "the station died"
echo "a message never wiped a payment that held money"
