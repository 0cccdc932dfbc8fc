#!/usr/bin/env bash
# The real station paid by two means (loopback car park, the 50-dollar coin acceptor, the change
# hoppers and the iPass reader on pseudo-terminals): the fee of 130 opens the iPass payment by
# itself, the driver drops a 50 coin and then holds the card. The card is charged the 80 still
# due, once; the one report carries the coin and the card; no change is paid.
#   coin_then_ipass_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/two-means"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1' \
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'IPassCom=23' 'CoinTime=60' \
    'ParkName=中山停車場' >"$home/Client.ini"
echo "0123456789ABCDEF" >"$home/IPassSignOn.key"
mkfifo "$work/devices"
exec 3<>"$work/devices"
"$sim_bin" --home "$home" --port 3515 <&3 >"$work/sim.log" 2>&1 &
sim=$!
pids+=("$sim")
wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
    fail "the car park did not listen on 3515"
start_station "$home"
wait_for 30 "the iPass sign-on" log_has "$work/sim.log" "iPass reader received: 00040101" ||
    fail "the iPass reader was not signed on"
sleep 3
echo "server ShowMessage?開始繳費?OK" >&3
echo "server StartPay?K8?61?停車費?130?0?1?0?0?2026/01/01 07:00:00?OK" >&3
wait_for 10 "the coin acceptor on" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
    fail "the coin acceptor was not switched on"
sleep 2
echo "driver: drops a 50-dollar coin"
kill -USR1 "$sim"
wait_for 10 "the coin's message" log_has "$work/sim.log" "car park received: AddInsertCoinLog?K8?50?" ||
    fail "the coin was not credited"
sleep 1
echo "driver: holds the iPass card"
echo "ipass A1B2C3D4 500" >&3
wait_for 30 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo" ||
    fail "the payment was never reported"
sleep 6
kill -0 "$station" 2>/dev/null || fail "the station died"
[[ $(log_count "$work/sim.log" "iPass reader received: 020701") == 1 ]] ||
    fail "the card was not charged exactly once"
# The deduct's amount follows the 16-byte card id block, two bytes little-endian: 80 is 5000.
deduct=$(grep -o "iPass reader received: 020701[0-9A-F]*" "$work/sim.log" | head -n1)
[[ ${deduct:$((23 + 6 + 32)):4} == 5000 ]] || fail "the card was not asked for the 80 still due: $deduct"
[[ $(log_count "$work/sim.log" "car park received: PayInfoIPass?K8?50?0?0?1?0?一卡通1?80?OK") == 1 ]] ||
    fail "the report does not carry the coin and the card once"
[[ $(log_count "$work/sim.log" "car park received: PayInfo") == 1 ]] ||
    fail "more than one payment report"
log_has "$work/sim.log" "car park received: AddCoinLog" && fail "change reported"
[[ -s "$home/PayOpen" ]] && fail "PayOpen left behind"
echo "two means: the coin and the card paid 130 and were reported once"
