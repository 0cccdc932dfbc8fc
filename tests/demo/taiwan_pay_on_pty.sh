#!/usr/bin/env bash
# The real station pays a fee with Taiwan Pay: on a virtual display 1, 2, 3, 4 and Enter typed
# into its window ask the loopback car park for the fee; the car park answers 120; the QR scanner
# on a pseudo-terminal reads "ABC123"; the order reaches the Taiwan Pay host on the loopback port
# named by TWPayIP and TWPayPort with its 03 byte; the host's success is passed on to the car park
# with its 03 byte, then the payment report, each once, and the day's Taiwan Pay file keeps it.
#   taiwan_pay_on_pty.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

start_display
home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=2' 'StationID=S01' \
    'QRCode_Com=26' 'TWPayIP=127.0.0.1' 'TWPayPort=9898' >"$home/Client.ini"

# The car park's device input comes from this pipe.
mkfifo "$work/devices"
exec 3<>"$work/devices"
"$sim_bin" --home "$home" --port 3515 --fee 120 --twpay-port 9898 --space-unanswered <&3 \
    >"$work/sim.log" 2>&1 &
sim=$!
pids+=("$sim")
wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
    fail "the car park did not listen on 3515"
log_has "$work/sim.log" "Taiwan Pay host listening on 127.0.0.1:9898" ||
    fail "the Taiwan Pay host did not listen on 9898"
start_station "$home"
WAIT_CHECK=alive
alive() { kill -0 "$station" 2>/dev/null || fail "the station died"; }

type_code "$station" "$work/sim.log" "car park received: PayMoney?1234?2?OK" ||
    fail "the car park did not receive PayMoney?1234?2?OK"
wait_for 10 "the fee" log_has "$work/sim.log" "car park sent: StartPay?1234?" ||
    fail "the car park sent no fee"
# The payment is open once the station has handled the fee (a code scanned before would be
# ordered without it): surely by the end of a whole heartbeat after the fee went out.
heartbeats_passed || fail "the station's heartbeat did not come round after the fee"
echo "scan ABC123" >&3

order="Taiwan Pay host received: TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK [03]"
wait_for 10 "the order" log_has "$work/sim.log" "$order" ||
    fail "the Taiwan Pay host did not receive the order with its 03 byte"
echo "the Taiwan Pay host received the order with its 03 byte"
result="car park received: TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x|2?OK [03]"
wait_for 10 "the result" log_has "$work/sim.log" "$result" ||
    fail "the car park did not receive the result with its 03 byte"
echo "the car park received the result with its 03 byte"
report="car park received: PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK"
wait_for 10 "the payment report" log_has "$work/sim.log" "$report" ||
    fail "the car park did not receive the payment report"
echo "the car park received the payment report"
# Anything sent twice would show by the end of a whole heartbeat after the report.
heartbeats_passed || fail "the station's heartbeat did not come round after the report"
[[ $(log_count "$work/sim.log" "Taiwan Pay host received: TW_Pay_Order") == 1 ]] ||
    fail "the order went out more than once"
[[ $(log_count "$work/sim.log" "car park received: TW_Pay_RS_Result") == 1 ]] ||
    fail "the result went to the car park more than once"
[[ $(log_count "$work/sim.log" "car park received: PayInfoIPass?1234?") == 1 ]] ||
    fail "the payment was reported more than once"
log_has "$work/sim.log" "$report [03]" && fail "the payment report carried an 03 byte"
day=$(ls "$home"/TWPay/*.txt 2>/dev/null | head -n1)
[[ -n "$day" ]] || fail "no Taiwan Pay day file"
iconv -f BIG5 -t UTF-8 "$day" | grep -qF "TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x" ||
    fail "the day file does not hold the result"
echo "the Taiwan Pay day file holds the result"
