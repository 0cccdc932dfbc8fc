#!/usr/bin/env bash
# The real station killed with SIGKILL while a card or Taiwan Pay request is out, before its
# answer, and started again on its folder (loopback car park, pseudo-terminal card readers,
# terminal and QR scanner, loopback Taiwan Pay host):
# - iPass: the reader takes the deduct and its reply is lost. PayOpen holds the deduct; the
#   restarted station reads the card back, finds it charged and reports the payment once from
#   ReSend; the card is never charged again and no change is reported.
# - Taiwan Pay: the host takes the order and never answers. PayOpen holds the order; the
#   restarted station writes it down as uncertain with every field and never orders again.
# - From the touch screen's card choice on a virtual display (a click where the key is drawn),
#   one case a row of touch_cases: the EasyCard deduct whose reply is lost (the card read back
#   at the restart is found charged and reported once from ReSend), and the credit-card sale
#   whose result never comes (written down as uncertain, never asked again). Skipped, alone,
#   when Xvfb or xdotool is missing.
# Then, with a payment open, one "ShowMessage" of 5,000 Big5 characters (and one of 5,000
# letters) must not grow the station's memory by 5 MB or more.
#   card_killed_in_flight.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# start_sim_fed HOME NAME [OPTIONS...]: the car park with its devices, fed control lines through
# a pipe on descriptor 3.
start_sim_fed() {
    local home=$1 name=$2
    mkfifo "$work/devices-$name"
    exec 3<>"$work/devices-$name"
    "$sim_bin" --home "$home" --port 3515 "${@:3}" <&3 >"$work/sim.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
        fail "$name: the car park did not listen on 3515"
}

payopen_has() { [[ -f "$1/PayOpen" ]] && iconv -f BIG5 -t UTF-8 "$1/PayOpen" | grep -qF -- "$2"; }
errlog_has() { cat "$1"/Log/Err*.LOG 2>/dev/null | iconv -f BIG5 -t UTF-8 | grep -qF -- "$2"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

kill_station() {
    kill -KILL "$station"
    wait "$station" 2>/dev/null
}

# --- iPass: the deduct's reply lost ---------------------------------------------------------------
home="$work/ipass"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'IPassCom=23' 'CoinTime=60' \
    'ParkName=中山停車場' >"$home/Client.ini"
echo "0123456789ABCDEF" >"$home/IPassSignOn.key"
start_sim_fed "$home" ipass
start_station "$home"
wait_for 30 "the iPass sign-on" log_has "$work/sim.log" "iPass reader received: 00040101" ||
    fail "ipass: the reader was not signed on"
sleep 3
echo "server StartPay?K7?61?停車費?30?0?1?0?0?2026/01/01 07:00:00?OK" >&3
echo "ipass-lose 0207" >&3
echo "ipass A1B2C3D4 500" >&3
wait_for 30 "the deduct" log_has "$work/sim.log" "iPass reader received: 020701" ||
    fail "ipass: no deduct reached the reader"
kill_station
echo "ipass: station killed with the deduct at the reader"
payopen_has "$home" "?0207?30?A1B2C3D4?500?020701" || fail "ipass: PayOpen does not hold the deduct"
start_station "$home"
wait_for 40 "the payment's report" log_has "$work/sim.log" "car park received: PayInfoIPass2?K7?" ||
    fail "ipass: the payment never reached the car park"
sleep 6
kill -0 "$station" 2>/dev/null || fail "ipass: the restarted station died"
[[ $(log_count "$work/sim.log" "iPass reader received: 020701") == 1 ]] ||
    fail "ipass: the card was charged again"
[[ $(log_count "$work/sim.log" "car park received: PayInfoIPass2?K7?0?0?0?0?0?一卡通1?30?OK") == 1 ]] ||
    fail "ipass: the payment was not reported exactly once"
[[ $(log_count "$work/sim.log" "car park received: PayInfoIPass?K7?") == 0 ]] ||
    fail "ipass: a live report after the restart"
log_has "$work/sim.log" "car park received: AddCoinLog" && fail "ipass: change reported"
[[ -s "$home/PayOpen" ]] && fail "ipass: PayOpen left behind"
errlog_has "$home" "found done by reading the card back, reported" ||
    fail "ipass: the settlement is not in the error log"
echo "ipass: the charged card was read back and reported once"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null
cp "$work/sim.log" "$work/ipass.sim.log"

# --- Taiwan Pay: the order never answered ----------------------------------------------------------
home="$work/twpay"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=2' 'StationID=S01' \
    'QRCode_Com=26' 'TWPayIP=127.0.0.1' 'TWPayPort=9898' 'CoinTime=60' 'CardReader=21' \
    >"$home/Client.ini"
start_sim_fed "$home" twpay --twpay-port 9898 --fee 120
start_station "$home"
wait_for 20 "the link" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "twpay: the station did not connect"
# The driver's code read by the code reader asks the car park for the fee.
echo "code AB1234" >&3
wait_for 10 "the fee" log_has "$work/sim.log" "car park sends (in 1 s): StartPay?AB1234?" ||
    fail "twpay: the car park sent no fee"
sleep 3
echo "twpay silence" >&3
echo "scan ABC123" >&3
wait_for 20 "the order" log_has "$work/sim.log" "Taiwan Pay host received: TW_Pay_Order" ||
    fail "twpay: no order reached the host; $(cat "$home"/Log/Err*.LOG 2>/dev/null | iconv -f BIG5 -t UTF-8 | tail -5)"
kill_station
echo "twpay: station killed with the order at the host"
payopen_has "$home" "?order?120?ABC123?" || fail "twpay: PayOpen does not hold the order"
start_station "$home"
wait_for 20 "the uncertain record" errlog_has "$home" \
    "uncertain: Taiwan Pay order for payment AB1234 (pay code AB1234), amount 120, card ABC123" ||
    fail "twpay: the order was not written down as uncertain"
sleep 6
kill -0 "$station" 2>/dev/null || fail "twpay: the restarted station died"
[[ $(log_count "$work/sim.log" "Taiwan Pay host received: TW_Pay_Order") == 1 ]] ||
    fail "twpay: the order went out again"
log_has "$work/sim.log" "car park received: PayInfo" && fail "twpay: a payment reported unpaid"
log_has "$work/sim.log" "car park received: AddCoinLog" && fail "twpay: change reported"
[[ -s "$home/PayOpen" ]] && fail "twpay: PayOpen left behind"
echo "twpay: the order left out is written down as uncertain, never sent again"

# --- One long message while a payment is open --------------------------------------------------------
echo "server StartPay?M9?61?一般車?120?0?1?0?0?2026/01/01 07:00:00?OK" >&3
echo "server ShowMessage?您好?OK" >&3
sleep 3
big5=$(printf '停%.0s' $(seq 5000))
letters=$(printf 'A%.0s' $(seq 5000))
for kind in big5 letters; do
    before=$(rss_kb "$station")
    echo "server ShowMessage?${!kind}?OK" >&3
    wait_for 10 "the message" log_has "$work/sim.log" "device input: server ShowMessage?${!kind:0:20}"
    sleep 3
    kill -0 "$station" 2>/dev/null || fail "message: the station died"
    after=$(rss_kb "$station")
    echo "message of 5000 $kind characters: RSS $before kB -> $after kB"
    ((after - before < 5120)) || fail "message: RSS grew by $((after - before)) kB"
done

# --- From the touch screen's card choice ----------------------------------------------------------
# One case a row, the fields parted by "|":
#   name | the key's centre in the touch screen (the card choice at 8,104 in it, its keys 154 by
#   90 at 170,72 and 332,72) | Client.ini keys | device lines before the click (";" between) |
#   the device's line when it has the request | what PayOpen then holds | after the restart:
#   the car park's line seen once ("-": no payment report at all) | the error log's line
# The card choice comes with a card reader: both sites have the EasyCard reader, signed on through
# its authorisation host on a loopback port of this run's own.
em_port=$((42000 + $$ % 2000))
em_keys="EMCom=24 EMHostIP=127.0.0.1 EMHostPort=$em_port ForceIPass=0"
touch_cases=(
    "easycard|255,221|$em_keys|easycard 500;easycard-lose|EasyCard reader received: 8001020040|?deduct?120?0123456789ABCD?500?8001020040|car park received: PayInfoIPass2?1234?120?0?0?0?0?悠遊卡1?120?|card request found done by reading the card back, reported: EasyCard deduct for payment 1234 (pay code 1234), amount 120, card 0123456789ABCD, balance before 500"
    "credit card|417,221|$em_keys CCCom=25|ccc-lose|credit-card terminal received: sale of 120|?sale?120?|-|uncertain: credit card sale for payment 1234 (pay code 1234), amount 120, card 0000000000, balance before 0, request"
)
touch_window() { xdotool search --all --onlyvisible --pid "$station" --name '觸控鍵盤' 2>/dev/null | head -n1; }
has_touch_window() { [[ -n "$(touch_window)" ]]; }

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "touch cases skipped: Xvfb or xdotool is not installed"
else
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    start_xvfb "$work" || fail "no virtual display"
    pids+=("$XVFB_PID")
    for row in "${touch_cases[@]}"; do
        IFS='|' read -r name key ini devices asked held reported logged <<<"$row"
        tag=${name// /-}
        home="$work/$tag"
        mkdir -p "$home"
        # shellcheck disable=SC2086  # the keys part at the blanks
        printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'EnTouchForm=1' \
            'CoinTime=60' $ini >"$home/Client.ini"
        exec 3>&-
        start_sim_fed "$home" "$tag" --fee 120 --em-host-port "$em_port"
        QT_QPA_PLATFORM=xcb start_station "$home"
        wait_for 30 "the EasyCard sign-on" log_has "$work/sim.log" \
            "EasyCard authorisation host received the confirm" ||
            fail "$name: the EasyCard reader did not sign on"
        IFS=';' read -ra lines <<<"$devices"
        for line in "${lines[@]}"; do echo "$line" >&3; done
        type_code "$station" "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
            fail "$name: the car park did not receive PayMoney?1234?1?OK"
        wait_for 10 "the fee" log_has "$work/sim.log" "car park sends (in 1 s): StartPay?1234" ||
            fail "$name: no fee"
        wait_for 30 "the touch screen's window" has_touch_window || fail "$name: no touch screen"
        sleep 2
        # The touch screen lies above the full-screen main screen by itself; a click where the
        # key is drawn that would land on any other window fails the test. A click that went
        # nowhere (the screen still settling) is made again, never one that reached the device.
        for attempt in 1 2 3; do
            echo "driver: touches the $name key$( ((attempt > 1)) && echo ' again')"
            window=$(touch_window)
            eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
            click_on "$window" "$((X + ${key%,*}))" "$((Y + ${key#*,}))" ||
                fail "$name: the key is not on top where the touch screen draws it"
            wait_for 20 "the request at the device" log_has "$work/sim.log" "$asked" && break
        done
        log_has "$work/sim.log" "$asked" || fail "$name: no request reached the device"
        kill_station
        echo "$name: station killed with the request at the device"
        payopen_has "$home" "$held" || fail "$name: PayOpen does not hold the request"
        QT_QPA_PLATFORM=xcb start_station "$home"
        wait_for 40 "the settlement" errlog_has "$home" "$logged" ||
            fail "$name: the request was not settled: $(cat "$home"/Log/Err*.LOG 2>/dev/null | iconv -c -f BIG5 -t UTF-8 | tail -8)"
        if [[ $reported != - ]]; then
            wait_for 30 "the payment's report" log_has "$work/sim.log" "$reported" ||
                fail "$name: the payment never reached the car park"
        fi
        sleep 6
        kill -0 "$station" 2>/dev/null || fail "$name: the restarted station died"
        [[ $(log_count "$work/sim.log" "$asked") == 1 ]] || fail "$name: the card was charged again"
        if [[ $reported == - ]]; then
            log_has "$work/sim.log" "car park received: PayInfo" && fail "$name: a payment reported"
        else
            [[ $(log_count "$work/sim.log" "car park received: PayInfo") == 1 ]] ||
                fail "$name: the payment was not reported exactly once"
        fi
        log_has "$work/sim.log" "car park received: AddCoinLog" && fail "$name: change reported"
        [[ -s "$home/PayOpen" ]] && fail "$name: PayOpen left behind"
        echo "$name: settled after the kill, charged once at most, reported once at most"
        kill "$station" "$sim" 2>/dev/null
        wait "$station" "$sim" 2>/dev/null
        cp "$work/sim.log" "$work/$tag.sim.log"
    done
fi

echo "the requests in flight survived the kills; a long message stays small"
