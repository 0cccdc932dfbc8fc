#!/usr/bin/env bash
# The real station stopped around a driver's coin (pseudo-terminal coin acceptor and hoppers, the
# loopback car park opening the payment by itself, one 50-dollar coin):
# - SIGTERM a moment after the coin, on a fee of 30: the station pays the 20 of change and sends
#   the payment's report before it exits 0.
# - SIGTERM with 50 paid of a fee of 100: the report goes out, 50 paid and still owing, before the
#   station exits 0.
# - SIGKILL 0, 50, 100, 150, 200 and 250 ms after the coin drops, on a fee of 30, and started
#   again on its folder: the coin is credited once, the payment reaches the car park once, the
#   change is paid or reported as not paid once, and no coin is taken as belonging to no payment.
#   stopped_around_a_coin.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# new_home NAME: a site with the 50-dollar acceptor and both hoppers.
new_home() {
    local home="$work/$1"
    mkdir -p "$home"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
    echo "$home"
}

# open_payment NAME CODE FEE: the car park and the station, the payment open.
open_payment() {
    local home=$1 code=$2 fee=$3
    start_car_park "$home" --open-payment "$code" --fee "$fee" --space-unanswered
    start_station "$home"
    wait_for 20 "the payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "$code: the payment did not open"
}

# term_case NAME CODE FEE REPORT [CHANGE]: SIGTERM once the coin is credited; the station exits 0
# after the report REPORT (and the change report CHANGE) reached the car park.
term_case() {
    local name=$1 code=$2 fee=$3 report=$4 change=${5:-}
    local home
    home=$(new_home "$name")
    open_payment "$home" "$code" "$fee"
    kill -USR1 "$sim"
    wait_for 10 "the coin" log_has "$work/sim.log" "car park received: AddInsertCoinLog?$code?50?" ||
        fail "$name: the coin was not reported"
    sleep 0.2
    kill -TERM "$station"
    wait_for 30 "the station to end" stopped || fail "$name: the station did not end after SIGTERM"
    wait "$station"
    local status=$?
    ((status == 0)) || fail "$name: the station ended with $status"
    local live
    live=$(grep -cF "car park received: $report" "$work/sim.log")
    ((live == 1)) || fail "$name: $live reports \"$report\" before the exit, not one"
    if [[ -n "$change" ]]; then
        grep -qF "car park received: $change" "$work/sim.log" ||
            fail "$name: the change \"$change\" was not reported before the exit"
        grep -qF "change hopper (10 dollars) paid 2 coin(s)" "$work/sim.log" ||
            fail "$name: the change was not paid before the exit"
    fi
    [[ -s "$home/PayOpen" ]] && fail "$name: PayOpen left behind"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    grep -E "car park received: (PayInfo|AddCoinLog)" "$work/sim.log" | sed "s/^/$name: /"
}

term_case term_paid T1 30 "PayInfo?T1?30?0?" "AddCoinLog?20?T1?0?"
term_case term_owing T2 100 "PayInfo?T2?50?1?"

# kill_case MS: SIGKILL MS milliseconds after the coin drops, then a restart.
kill_case() {
    local ms=$1
    local name="kill_$ms" code="K$ms"
    local home
    home=$(new_home "$name")
    open_payment "$home" "$code" 30
    kill -USR1 "$sim"
    sleep "$(printf '0.%03d' "$ms")"
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    sleep 0.5
    local restart
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" "$restart" \
        "car park received: Space?OK" || fail "$name: the restarted station never reached the car park"
    wait_for 40 "the payment's report" grep -qE "car park received: PayInfo2?\?$code\?" \
        "$work/sim.log" || fail "$name: the payment never reached the car park"
    wait_for 20 "the change report" grep -qE "car park received: AddCoinLog\?[0-9]+\?$code\?" \
        "$work/sim.log" || fail "$name: no change report"
    heartbeats_passed || fail "$name: the restarted station's heartbeat did not come round"
    kill -0 "$station" 2>/dev/null || fail "$name: the restarted station died"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null

    local coins reports change taken errors
    coins=$(grep -cF "car park received: AddInsertCoinLog?$code?50?" "$work/sim.log")
    reports=$(grep -cE "car park received: PayInfo2?\?$code\?(30|50)\?0\?" "$work/sim.log")
    change=$(grep -cE "car park received: AddCoinLog\?(0|20)\?$code\?" "$work/sim.log")
    taken=$(grep -cF "driver drops a 50-dollar coin: taken" "$work/sim.log")
    errors=$(cat "$home/Log/Err"*.LOG 2>/dev/null)
    ((taken == 1)) || fail "$name: $taken coins taken"
    # A kill between the coin's credit and its message leaves the message unsent; the coin is then
    # credited in the payment's report, which the restart files with the 50 paid.
    local carried
    carried=$(grep -cE "car park received: PayInfo2?\?$code\?50\?0\?" "$work/sim.log")
    ((coins == 1 || (coins == 0 && carried == 1))) || fail "$name: the coin credited $coins times"
    ((reports == 1)) || fail "$name: the payment reported paid $reports times, not once"
    ((change == 1)) || fail "$name: $change change reports"
    grep -qaF "coin with no payment open" <<<"$errors" &&
        fail "$name: the coin was taken as belonging to no payment"
    [[ -s "$home/PayOpen" ]] && fail "$name: PayOpen left behind"
    grep -E "car park received: (AddInsertCoinLog|PayInfo|AddCoinLog)" "$work/sim.log" |
        sed "s/^/$name: /"
}

for ms in 0 50 100 150 200 250; do kill_case "$ms"; done
echo "every stop around the coin kept the coin and the payment"
