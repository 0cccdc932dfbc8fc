#!/usr/bin/env bash
# The real station, the framed note validator and the token acceptor on pseudo-terminals, where no
# payment takes money:
# - An enquiry of the note validator in a stop (SIGTERM in a payment of 300 with a 100 note paid),
#   and one after a countdown that ended with money due (then SIGTERM): each is answered with
#   every channel closed, a note fed a second into the stop is refused, and the last frame the
#   validator hears before the station ends closes it.
# - An hours token waiting out the coins' hold-off when the station is killed: the restarted
#   station grants its hours once ("PayInfo3?", then the fee asked again).
# - A token line stuck at 60 ms after the payment closed: two tokens at most written down one by
#   one, the rest summed, the acceptor told off again.
# - A coin or a money token whose report the acceptor sends as the station is killed: the restart
#   tells the car park of it once (RUNS times each, default 3).
#   notes_and_tokens_at_the_off_on_pty.sh PAYSTATION PAYSTATION_SIM [RUNS]
set -uo pipefail
station_bin=$1
sim_bin=$2
runs=${3:-3}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# site NAME KEY=VALUE...: a site's folder with its Client.ini, its car park's control lines on
# fd 3.
site() {
    home="$work/$1"
    mkdir -p "$home"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' "${@:2}" >"$home/Client.ini"
    car_park_input="$work/control-$1"
    mkfifo "$car_park_input"
    exec 3<>"$car_park_input"
}

# notes_site NAME KEY=VALUE...: the framed note validator beside the coin acceptor and the
# hoppers (the validator goes on once the change side has answered).
notes_site() {
    site "$1" 'CoinCom2=2' 'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' \
        'OpenPaperCoin=1' 'PaperCoinCom=18' 'IsICTPaper=0' 'CUN_Param0=1' "${@:2}"
}

# frames_after LINES: the validator's frames in the car park's log after its first LINES lines.
frames_after() { tail -n +"$(($1 + 1))" "$work/sim.log" | grep -aF "framed note validator: frame"; }

# closed_to_the_end NAME LINES: every frame after LINES closed the channels, the last one too.
closed_to_the_end() {
    local frames
    frames=$(frames_after "$2")
    [[ -n "$frames" ]] || fail "$1: no frame after the enquiry"
    grep -qF "(open)" <<<"$frames" && fail "$1: a frame opened the validator: $frames"
    [[ $(tail -n 1 <<<"$frames") == *"(closed)" ]] || fail "$1: the last frame opens it"
    echo "$1: the validator's frames from the enquiry on:" $(grep -o "mask [0-9A-F]*" <<<"$frames")
}

# note_paid NAME CODE COINTIME: the car park opens CODE for 300 and a 100 note is credited.
note_paid() {
    notes_site "$1" "CoinTime=$3"
    start_car_park "$home" --open-payment "$2" --fee 300 --space-unanswered
    start_station "$home"
    wait_for 20 "the validator on" log_has "$work/sim.log" "framed note validator: frame with mask 03" ||
        fail "$1: the validator was not switched on for the payment"
    echo "framed-note 100" >&3
    wait_for 10 "the note" log_has "$work/sim.log" "car park received: AddPaperCoin?$2?100?" ||
        fail "$1: the note was not credited"
}

enquiry_in_a_stop() {
    note_paid enquiry_stop E1 40
    local mark
    mark=$(log_lines "$work/sim.log")
    kill -TERM "$station"
    # The enquiry goes once the stop has begun (its first off reached the coin acceptor): sent
    # with the signal, the station may read it before the signal and answer the payment open.
    wait_for 10 "the stop's off" log_has_after "$work/sim.log" "$mark" \
        "coin acceptor (50 dollars): switched off" || fail "enquiry_stop: the stop switched nothing off"
    mark=$(log_lines "$work/sim.log")
    echo "enquire" >&3
    sleep 1
    echo "framed-note 100" >&3
    echo "enquire" >&3
    wait_for 30 "the station to end" stopped || fail "enquiry_stop: the station did not end"
    wait "$station"
    tail -n +"$((mark + 1))" "$work/sim.log" | grep -qF "framed validator: refused" ||
        fail "enquiry_stop: the note fed a second into the stop was taken"
    closed_to_the_end enquiry_stop "$mark"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
}

enquiry_after_the_countdown() {
    note_paid enquiry_countdown E2 5
    local mark
    mark=$(log_lines "$work/sim.log")
    wait_for 20 "the countdown's end" log_has_after "$work/sim.log" "$mark" \
        "coin acceptor (50 dollars): switched off" ||
        fail "enquiry_countdown: the countdown did not end the payment"
    mark=$(log_lines "$work/sim.log")
    echo "enquire" >&3
    sleep 0.3
    kill -TERM "$station"
    wait_for 30 "the station to end" stopped || fail "enquiry_countdown: the station did not end"
    wait "$station"
    closed_to_the_end enquiry_countdown "$mark"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
}

hours_token_killed_in_its_hold() {
    # The coin acceptor is the site's 10-dollar one here: its coin holds a token off for 3 s.
    site hours_hold 'CoinCom=2' 'CoinCom4=13' 'TokenMode=0' 'TokenHour=2' 'TokenMaxHour=4' \
        'CoinTime=40'
    start_car_park "$home" --open-payment H1 --fee 100 --space-unanswered
    start_station "$home"
    wait_for 20 "the token acceptor on" log_has "$work/sim.log" "token acceptor: switched on" ||
        fail "hours_hold: the token acceptor was not switched on"
    kill -USR1 "$sim"
    wait_for 10 "the coin" log_has "$work/sim.log" "car park received: AddInsertCoinLog?H1?10?" ||
        fail "hours_hold: the coin was not credited"
    # The hold-off begins after the coin's message and its pause.
    # The coin's credit goes on after its message for over a second: the hold-off comes at its
    # end.
    sleep 1.8
    echo "tokens 1" >&3
    sleep 0.6
    grep -qF "car park received: PayInfo3?H1?" "$work/sim.log" &&
        fail "hours_hold: the token did not wait for the hold-off"
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    local restart
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the discount report" log_has_after "$work/sim.log" "$restart" \
        "car park received: PayInfo3?H1?10?1?0?1?2?代幣?0?0?OK" ||
        fail_with_logs "hours_hold: the token's hours were not reported after the restart"
    heartbeats_passed || fail "hours_hold: the restarted station's heartbeat did not come round"
    local grants asks
    grants=$(grep -aF "car park received: PayInfo3?H1?" "$work/sim.log" | sort -u | wc -l)
    asks=$(grep -acF "car park received: PayMoney?H1?" "$work/sim.log")
    ((grants == 1 && asks == 1)) || fail "hours_hold: $grants discount reports, $asks fee queries"
    errors | grep -qF "not counted" && fail_with_logs "hours_hold: the token written down as well"
    echo "hours_hold: the held token counted once after the restart"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
}

stuck_token_line() {
    site stuck_tokens 'CoinCom2=2' 'CoinCom4=13' 'TokenMode=1' 'TokenMoney=10' 'TokenMaxMoney=100' \
        'CoinTime=40' 'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16'
    start_car_park "$home" --open-payment T1 --fee 50 --space-unanswered
    start_station "$home"
    wait_for 20 "the token acceptor on" log_has "$work/sim.log" "token acceptor: switched on" ||
        fail "stuck_tokens: the token acceptor was not switched on"
    kill -USR1 "$sim"
    wait_for 20 "the report" log_has "$work/sim.log" "car park received: PayInfo?T1?50?0?" ||
        fail "stuck_tokens: the payment was not reported"
    sleep 1
    local mark
    mark=$(log_lines "$work/sim.log")
    echo 'token-line 100 60 CA1\r' >&3
    sleep 8
    local one_by_one past fault off
    one_by_one=$(errors | grep -acF "token after acceptance off, not counted")
    past=$(errors | grep -acF "token after acceptance off, past what an acceptor told off")
    fault=$(errors | grep -acF "line fault: MSComm13 reports tokens")
    off=$(tail -n +"$((mark + 1))" "$work/sim.log" | grep -acF "token acceptor told: off")
    ((one_by_one <= 2)) || fail_with_logs "stuck_tokens: $one_by_one tokens written down one by one"
    ((past == 1 && fault == 1)) || fail_with_logs "stuck_tokens: $past refusals said whole, $fault faults"
    ((off >= 1)) || fail "stuck_tokens: the acceptor was not told off again"
    grep -qaF "car park received: AddTokenMoneyLog" "$work/sim.log" &&
        fail "stuck_tokens: a token after the close told to the car park"
    echo "stuck_tokens: $one_by_one written down one by one, the rest summed, told off $off time(s)"
    kill -TERM "$station"
    wait_for 30 "the station to end" stopped || fail "stuck_tokens: the station did not end"
    wait "$station"
    local summed
    summed=$(errors | grep -acE "token after acceptance off, past what an acceptor told off has on its way, not credited, [0-9]+ refused since")
    ((summed == 1)) || fail_with_logs "stuck_tokens: the rest not summed at the stop ($summed)"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
}

# killed_as_it_comes NAME KIND N: the acceptor's report of a coin (KIND coin) or a money token
# (KIND token) in a payment of 30, the station killed as the driver drops it, started again.
killed_as_it_comes() {
    local name=$1 kind=$2 n=$3 code="K$3"
    site "$name-$n" 'CoinCom2=2' 'CoinCom4=13' 'TokenMode=1' 'TokenMoney=10' 'TokenMaxMoney=100' \
        'CoinTime=40' 'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16'
    start_car_park "$home" --open-payment "$code" --fee 30 --space-unanswered
    start_station "$home"
    wait_for 20 "the acceptors on" log_has "$work/sim.log" "token acceptor: switched on" ||
        fail "$name: the acceptors were not switched on"
    sleep 0.5
    if [[ $kind == coin ]]; then kill -USR1 "$sim"; else echo "tokens 1" >&3; fi
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    local restart
    restart=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the restarted station" log_has_after "$work/sim.log" "$restart" \
        "car park received: Space?OK" || fail "$name: the restarted station never reached the car park"
    local told=0
    for _ in $(seq 1 20); do
        if [[ $kind == coin ]]; then
            told=$(grep -acE "car park received: (AddInsertCoinLog\?$code\?50\?|PayInfo2?\?$code\?50\?)" "$work/sim.log")
        else
            told=$(grep -acF "car park received: AddTokenMoneyLog?$code?10?" "$work/sim.log")
        fi
        ((told > 0)) && break
        sleep 1
    done
    local taken
    if [[ $kind == coin ]]; then
        taken=$(log_count "$work/sim.log" "driver drops a 50-dollar coin: taken")
    else
        taken=$(log_count "$work/sim.log" "token(s): 1 taken")
    fi
    heartbeats_passed || fail "$name: the restarted station's heartbeat did not come round"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    if [[ $kind == token ]]; then
        told=$(grep -acF "car park received: AddTokenMoneyLog?$code?10?" "$work/sim.log")
    fi
    # A coin may reach the car park twice over: its message, and the report that carries it.
    local once=1
    [[ $kind == token ]] && ((told != 1)) && once=0
    if ((taken == 1 && told >= 1 && once)); then
        echo "$name $n: told once"
        return 0
    fi
    echo "$name $n: taken $taken, told $told"
    grep -aE "RecoverOpenPayment|ResumeOpenPayment|MSComm13|MSComm5" <(errors) | tail -n 5
    return 1
}

for step in ${PS_ONLY:-enquiry_in_a_stop enquiry_after_the_countdown hours_token_killed_in_its_hold stuck_token_line}; do
    "$step"
done
[[ -n "${PS_ONLY:-}" && -z "${PS_KILLS:-}" ]] && exit 0
failed=0
for kind in coin token; do
    kept=0
    for ((n = 1; n <= runs; n++)); do
        killed_as_it_comes "${kind}_killed" "$kind" "$n" && kept=$((kept + 1))
    done
    echo "a $kind killed as it comes: $kept of $runs told once"
    ((kept == runs)) || failed=1
done
((failed == 0)) || fail "a coin or token killed as it came was lost"
echo "the notes and tokens where no payment takes money kept to the rules"
