#!/usr/bin/env bash
# The real station killed with SIGKILL in the middle of a payment and started again on its
# folder: pseudo-terminal coin acceptor and hoppers, the loopback car park opening a payment of
# 30 by itself, one 50-dollar coin.
# - Killed right after the coin's "AddInsertCoinLog?": the restarted station gets the payment to
#   the car park (its stored report, replayed) and reports the 20 of change once, as not paid:
#   "AddCoinLog?0?<id>?...". No change is paid after the restart.
# - Killed right after "PayInfo?" went out: one "AddCoinLog?" for the payment and no second live
#   report.
# - Killed while the 10-dollar hopper pays the change (as soon as its order arrived, before its
#   confirmation): the hopper pays the 20 all the same, and the restart never writes it down as
#   not paid: it is reported paid, or written down as an uncertain payout with its coins, and
#   then, its order being the payout's first, the car park is told no amount of change at all
#   (not "0", which would be false; a payout cut after an earlier order is told what that paid).
#   killed_during_payment.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# run_case NAME CODE KILL_AFTER [UNCERTAIN]: one payment, the station killed as soon as the car
# park's log shows KILL_AFTER, then started again. With UNCERTAIN the restart may have written
# the payout down as uncertain, and then no change report goes out (nothing went out before).
run_case() {
    local name=$1 code=$2 kill_after=$3 may_be_uncertain=${4:-}
    local home="$work/$name"
    mkdir -p "$home"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
    start_car_park "$home" --open-payment "$code" --space-unanswered
    start_station "$home"
    wait_for 20 "the payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "$name: the payment did not open"
    kill -USR1 "$sim"
    wait_for 20 "$kill_after" log_has "$work/sim.log" "$kill_after" ||
        fail "$name: the car park's log never showed $kill_after"
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    echo "$name: station killed after $kill_after"
    # A hopper given its order before the kill finishes it on its own.
    sleep 1
    local paid_before restart
    paid_before=$(log_count "$work/sim.log" "change hopper (10 dollars) paid")

    # The restarted station is up once it asks the car park for the free spaces, as every
    # start does; only a line written after the restart says so.
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" "$restart" \
        "car park received: Space?OK" || fail "$name: the restarted station never reached the car park"
    wait_for 30 "the payment's report" grep -qE "car park received: PayInfo2?\?$code\?" \
        "$work/sim.log" || fail "$name: the payment never reached the car park"
    local uncertain=0
    [[ -n $may_be_uncertain ]] && cat "$home"/Log/Err*.LOG 2>/dev/null |
        grep -qF "uncertain: change payout for payment $code" && uncertain=1
    ((uncertain)) || wait_for 30 "the change report" log_has "$work/sim.log" \
        "car park received: AddCoinLog?" || fail "$name: no change report after the restart"
    # Anything sent twice (a stored copy replayed with the live one) would show by the end of a
    # whole heartbeat, which replays what is stored.
    heartbeats_passed || fail "$name: the restarted station's heartbeat did not come round"
    kill -0 "$station" 2>/dev/null || fail "$name: the restarted station died"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null

    local change live paid_after
    change=$(grep -cE "car park received: AddCoinLog\?[0-9]+\?$code\?" "$work/sim.log")
    live=$(grep -cF "car park received: PayInfo?$code?" "$work/sim.log")
    paid_after=$(log_count "$work/sim.log" "change hopper (10 dollars) paid")
    ((change == 1 - uncertain)) || fail "$name: $change change reports, not $((1 - uncertain))"
    ((live <= 1)) || fail "$name: $live live reports"
    ((paid_after == paid_before)) || fail "$name: change paid after the restart"
    [[ -s "$home/PayOpen" ]] && fail "$name: PayOpen left behind"
    grep -E "car park received: (PayInfo|AddCoinLog)" "$work/sim.log" | sed "s/^/$name: /"
    cp "$work/sim.log" "$work/$name.sim.log"
}

run_case after_coin K1 "car park received: AddInsertCoinLog?K1?"
grep -qF "car park received: AddCoinLog?0?K1?0?" "$work/after_coin.sim.log" ||
    fail "after_coin: the change was not reported as unpaid"
run_case after_report K2 "car park received: PayInfo?K2?"
run_case in_payout K3 "change hopper (10 dollars) ordered 2 coin(s)" may_be_uncertain
grep -qF "change hopper (10 dollars) paid 2 coin(s)" "$work/in_payout.sim.log" ||
    fail "in_payout: the hopper did not pay its order"
errors=$(cat "$work/in_payout/Log/Err"*.LOG 2>/dev/null)
grep -qF "change not paid: K3" <<<"$errors" &&
    fail "in_payout: the change the hopper paid was written down as not paid"
grep -qF "car park received: AddCoinLog?20?K3?" "$work/in_payout.sim.log" ||
    grep -qF "uncertain: change payout for payment K3" <<<"$errors" ||
    fail "in_payout: the payout is neither reported paid nor written down as uncertain"
grep -F "K3" <<<"$errors" | sed "s/^/in_payout: /"
echo "the payments survived the three kills"
