#!/usr/bin/env bash
# The real station killed with SIGKILL while its credit-card sale is out, 0 to 1 s after a
# 50-dollar coin came beside it, and started again on its folder (loopback car park,
# pseudo-terminal coin acceptor, hoppers, terminal and EasyCard reader, the card key clicked where
# the touch screen draws it on a virtual display). The terminal charges the card and its result
# never comes. The restart takes the payment back as it stood: a coin dropped while the station
# was down is credited to it, the sale is written down as uncertain and never asked again, and the
# driver's coins pay the fee, reported once with the change (the payment waits for the sale while
# the terminal may still wait for the card), the change a charge would leave owed written down
# once. Skipped when Xvfb or xdotool is missing.
# A third argument kills the station a second time and starts it again: "after-take-back" just
# after the restart took the payment back, "while-waited-for" 3 s after the third coin, while the
# payment waits for the sale. The sale still rides with the payment, and the change it would leave
# owed is written down once.
# A fourth argument has the terminal's result come at last, however many kills the sale rode
# through: "approved-while-open" with the payment taken back still open (100 of 120 paid), credited
# to it, the coins paid back as change; "approved-after-report" after the coins' report, reported
# for the payment on its own. Either way the sale written down as uncertain is said settled once.
#   card_sale_killed_beside_cash.sh PAYSTATION PAYSTATION_SIM [once|after-take-back|while-waited-for]
#       [approved-while-open|approved-after-report]
set -uo pipefail
station_bin=$1
sim_bin=$2
second_kill=${3:-}
approval=${4:-}
case $second_kill in
"" | once | after-take-back | while-waited-for) ;;
*) echo "unknown second kill: $second_kill" >&2; exit 2 ;;
esac
case $approval in
"" | approved-after-report) ;;
approved-while-open)
    [[ $second_kill == while-waited-for ]] &&
        { echo "the coins pay the fee before a second kill while the sale is waited for" >&2; exit 2; }
    ;;
*) echo "unknown approval: $approval" >&2; exit 2 ;;
esac

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
start_display

payopen_has() { [[ -f "$1/PayOpen" ]] && iconv -f BIG5 -t UTF-8 "$1/PayOpen" | grep -qF -- "$2"; }
errlog_has() { errors | grep -qF -- "$1"; }
touch_window() { xdotool search --all --onlyvisible --pid "$station" --name '觸控鍵盤' 2>/dev/null | head -n1; }
has_touch_window() { [[ -n "$(touch_window)" ]]; }
coins_taken() { log_count "$work/sim.log" "driver drops a 50-dollar coin: taken"; }
coins_credited() { log_count "$work/sim.log" "car park received: AddInsertCoinLog?1234?50?"; }
all_coins_credited() { (($(coins_credited) == $(coins_taken))); }
drops() { log_count "$work/sim.log" "driver drops a 50-dollar coin"; }
more_drops_than() { (($(drops) > $1)); }
# drop_coin: one 50-dollar coin; true when the acceptor took it.
drop_coin() {
    local before
    before=$(drops)
    kill -USR1 "$sim"
    wait_for 5 "the coin" more_drops_than "$before" || return 1
    grep -F "driver drops a 50-dollar coin" "$work/sim.log" | tail -n1 | grep -qF ": taken"
}

# The card choice comes with a card reader: the EasyCard reader signs on through its
# authorisation host on a loopback port of this run's own.
em_port=$((46000 + $$ % 2000))
home="$work/site"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'EnTouchForm=1' 'CoinTime=60' \
    'CoinCom2=2' 'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'CCCom=25' \
    'EMCom=24' 'EMHostIP=127.0.0.1' "EMHostPort=$em_port" 'ForceIPass=0' >"$home/Client.ini"
mkfifo "$work/devices"
exec 3<>"$work/devices"
car_park_input="$work/devices" start_car_park "$home" --fee 120 --em-host-port "$em_port"
start_station "$home"
wait_for 30 "the EasyCard sign-on" log_has "$work/sim.log" \
    "EasyCard authorisation host received the confirm" || fail "the EasyCard reader did not sign on"
type_code "$station" "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
    fail "the car park did not receive PayMoney?1234?1?OK"
wait_for 10 "the fee" log_has "$work/sim.log" "car park sends (in 1 s): StartPay?1234" || fail "no fee"
wait_for 20 "the acceptor on" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
    fail "the coin acceptor was not switched on"
wait_for 30 "the touch screen's window" has_touch_window || fail "no touch screen"
sleep 2

# The terminal charges the card for the sale and its result never reaches the station.
echo "ccc-lose" >&3
wait_for 5 "the terminal's instruction" log_has "$work/sim.log" "device input: ccc-lose" ||
    fail "the car park did not take the terminal's instruction"
# The credit-card key of the card choice: at 332,72 in it (154 by 90), the choice at 8,104 in the
# touch screen. A click that went nowhere (the screen still settling) is made again, never one
# that reached the terminal.
asked="credit-card terminal received: sale of 120"
for attempt in 1 2 3; do
    echo "driver: touches the credit-card key$( ((attempt > 1)) && echo ' again')"
    window=$(touch_window)
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    click_on "$window" "$((X + 417))" "$((Y + 221))" ||
        fail "the credit-card key is not on top where the touch screen draws it"
    wait_for 10 "the sale at the terminal" log_has "$work/sim.log" "$asked" && break
done
log_has "$work/sim.log" "$asked" || fail "no sale reached the terminal"
# A coin while the sale is out is the payment's money beside it.
drop_coin || fail "the acceptor did not take the first coin"
wait_for 10 "the coin's message" all_coins_credited || fail "the first coin was not credited"
sleep "0.$((RANDOM % 10))"
kill -KILL "$station"
wait "$station" 2>/dev/null
echo "station killed with the sale of 120 at the terminal and a coin in the payment"
payopen_has "$home" "?sale?120?" || fail "PayOpen does not hold the sale"

# A coin while the station is down: the acceptor was left on for the payment, and its report
# waits on the line for the new start.
drop_coin || fail "the acceptor did not take the coin dropped while the station was down"
restart=$(log_lines "$work/sim.log")
start_station "$home"
wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" "$restart" \
    "car park received: Space?OK" || fail "the restarted station never reached the car park"
wait_for 20 "the coin's message" all_coins_credited ||
    fail "a coin taken while the station was down was not credited: $(errors | tail -n 8)"
errlog_has "payment taken back after a restart: 1234" ||
    fail "the payment was not taken back: $(errors | tail -n 8)"

# kill_again WHAT: the station killed with SIGKILL once more and started again on its folder.
kill_again() {
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    echo "station killed a second time $1"
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the station's first message after the second restart" log_has_after \
        "$work/sim.log" "$restart" "car park received: Space?OK" ||
        fail "the station never reached the car park after the second restart"
}
taken_back_twice() { (($(errors | grep -cF "payment taken back after a restart: 1234") == 2)); }
if [[ $second_kill == after-take-back ]]; then
    kill_again "just after it took the payment back"
    wait_for 20 "the second take-back" taken_back_twice ||
        fail "the payment was not taken back again: $(errors | tail -n 8)"
fi
card_reported() { log_has "$work/sim.log" "car park received: PayInfoCCC?1234?"; }
# The terminal's result for the sale comes at last.
approve() {
    echo "ccc 120" >&3
    wait_for 5 "the terminal's result" log_has "$work/sim.log" "device input: ccc 120" ||
        fail "the car park did not take the terminal's result"
    wait_for 30 "the card's report" card_reported ||
        fail "the approved sale never reached the car park: $(errors | tail -n 8)"
}
if [[ $approval == approved-while-open ]]; then
    # 100 of 120 paid: the card pays the fee, the coins go back as change (what the hoppers
    # cannot pay is written down as not paid).
    approve
    wait_for 30 "the change report" log_has "$work/sim.log" "car park received: AddCoinLog?" ||
        fail "the change was not reported: $(errors | tail -n 8)"
    log_has "$work/sim.log" "car park received: AddCoinLog?100?1234?0?" ||
        errlog_has "change not paid: 1234 asked 100 " ||
        fail "the coins were not paid back as change: $(errors | tail -n 8)"
else
    # The driver pays the rest with a third coin: 150 for the fee of 120. The payment waits for the
    # sale as long as the terminal may still wait for the card (a minute from the sale).
    # (A second later: the car park takes a second 50 in the same second for a repeat.)
    sleep 1.5
    drop_coin || fail "the acceptor did not take the third coin"
    if [[ $second_kill == while-waited-for ]]; then
        wait_for 10 "the third coin's message" all_coins_credited || fail "the third coin was not credited"
        sleep 3
        log_has "$work/sim.log" "car park received: PayInfo" && fail "the payment did not wait for the sale"
        kill_again "3 s after the third coin, the payment waiting for the sale"
        # Paid in full and never reported: the restart files its report for the replay, and its
        # change, never handed to the hoppers, is written down as not paid and reported as none.
        wait_for 90 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo2?1234?150?0?" ||
            fail "the payment never reached the car park: $(errors | tail -n 8)"
        errlog_has "change not paid: 1234 asked 30 paid 0" ||
            fail "the change of 30 was not written down as not paid: $(errors | tail -n 8)"
        wait_for 20 "the change report" log_has "$work/sim.log" "car park received: AddCoinLog?0?1234?0?" ||
            fail "the change paid was not reported"
    else
        wait_for 90 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?1234?120?0?" ||
            fail "the payment never reached the car park: $(errors | tail -n 8)"
        wait_for 20 "the change report" log_has "$work/sim.log" "car park received: AddCoinLog?30?1234?0?" ||
            fail "the change of 30 was not reported"
    fi
    [[ $approval == approved-after-report ]] && approve
fi
sleep 6
kill -0 "$station" 2>/dev/null || fail "the restarted station died"

all_coins_credited || fail "$(coins_taken) coins taken, $(coins_credited) credited"
errlog_has "coin with no payment open" && fail "a coin taken with no payment open"
sale="credit card sale for payment 1234 (pay code 1234), amount 120"
errlog_has "uncertain: $sale" || fail "the sale was not written down as uncertain"
errlog_has "result not credited" && fail "the terminal's result was not credited"
# Charged, the sale would leave the driver owed what it took: written down once, unless its result
# came while the payment could still pay it back.
owed=1 reports=1 settled=0
[[ $approval == approved-while-open ]] && owed=0
[[ $approval == approved-after-report ]] && reports=2
[[ -n $approval ]] && settled=1
[[ $(errors | grep -cF "change owed if the credit card sale was charged for payment 1234") == "$owed" ]] ||
    fail "the change the sale would leave owed is not written down $owed time(s)"
[[ $(errors | grep -cF "settled: $sale") == "$settled" ]] ||
    fail "the sale is not said settled $settled time(s)"
[[ $(log_count "$work/sim.log" "credit-card terminal received: sale of") == 1 ]] ||
    fail "the terminal was asked again"
[[ $(log_count "$work/sim.log" "car park received: PayInfo") == "$reports" ]] ||
    fail "the payment was not reported exactly $reports time(s)"
[[ -z $approval ]] || [[ $(log_count "$work/sim.log" "car park received: PayInfoCCC?1234?") == 1 ]] ||
    fail "the card's money was not reported exactly once"
[[ $(log_count "$work/sim.log" "car park received: AddCoinLog?") == 1 ]] ||
    fail "the change was not reported exactly once"
[[ -s "$home/PayOpen" ]] && fail "PayOpen left behind"
grep -E "car park received: (AddInsertCoinLog|PayInfo|AddCoinLog)" "$work/sim.log"
errors | grep -F "1234"
case $approval in
approved-while-open) echo "the payment with a sale out was taken back after the kill and paid by the card" ;;
approved-after-report) echo "the payment with a sale out was taken back after the kill, paid by coins, and the card's late approval reported for it" ;;
*) echo "the payment with a sale out was taken back after the kill and paid by coins" ;;
esac
