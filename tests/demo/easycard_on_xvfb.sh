#!/usr/bin/env bash
# The real station on a virtual display pays by EasyCard: the simulated reader on a
# pseudo-terminal signs on through the simulated authorisation host at start-up, the driver types
# the code, the loopback car park opens a payment of 120, a card holding 500 lies on the reader,
# and a click on the touch screen's EasyCard key runs the payment to its report:
# "PayInfoIPass?1234?0?0?0?1?0?悠遊卡1?120?54321?OK", once.
#   easycard_on_xvfb.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

start_display
home="$work/home"
mkdir -p "$home"
# The authorisation host on a loopback port of this run's own.
em_port=$((42000 + $$ % 2000))
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'EnTouchForm=1' 'EMCom=24' \
    'EMHostIP=127.0.0.1' "EMHostPort=$em_port" 'ForceIPass=0' 'CoinTime=60' >"$home/Client.ini"
mkfifo "$work/devices"
exec 3<>"$work/devices"
"$sim_bin" --home "$home" --port 3515 --fee 120 --em-host-port "$em_port" --space-unanswered <&3 \
    >"$work/sim.log" 2>&1 &
sim=$!
pids+=("$sim")
wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
    fail "the car park did not listen on 3515"
start_station "$home"
wait_for 30 "the EasyCard sign-on's confirm" log_has "$work/sim.log" \
    "EasyCard authorisation host received the confirm" || fail "the EasyCard reader did not sign on"
echo "the EasyCard reader signed on through the authorisation host"

echo 'easycard 500' >&3
type_code "$station" "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
    fail "the car park did not receive PayMoney?1234?1?OK"
wait_for 10 "the fee" log_has "$work/sim.log" "car park sent: StartPay?1234" ||
    fail "no fee"
touch_window() { xdotool search --all --onlyvisible --pid "$station" --name '觸控鍵盤' 2>/dev/null | head -n1; }
has_touch_window() { [[ -n "$(touch_window)" ]]; }
wait_for 30 "the touch screen's window" has_touch_window || fail "no touch screen window"
# The card choice is shown once the station has handled the fee: surely by the end of a whole
# heartbeat after the fee went out.
heartbeats_passed || fail "the station's heartbeat did not come round after the fee"
# The EasyCard key of the card choice: the panel at 8,104, the key at 170,72 in it, 154 by 90.
reported() { log_has "$work/sim.log" "car park received: PayInfoIPass?1234?0?0?0?1?0?悠遊卡1?120?54321?OK"; }
# The touch screen lies above the full-screen main screen by itself; a click where the key is
# drawn that would land on any other window fails the test.
for attempt in 1 2 3; do
    echo "driver: clicks the EasyCard key$( ((attempt > 1)) && echo ' again')"
    window=$(touch_window)
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    click_on "$window" "$((X + 255))" "$((Y + 221))" ||
        fail "the EasyCard key is not on top where the touch screen draws it"
    wait_for 15 "the EasyCard payment's report" reported && break
done
reported || fail "the EasyCard payment was not reported"
[[ $(log_count "$work/sim.log" "car park received: PayInfoIPass?") == 1 ]] ||
    fail "the EasyCard payment was reported more than once"
log_has "$work/sim.log" "car park received: PayInfo?" && fail "the payment was reported as cash"
log_has "$work/sim.log" "EasyCard reader received: 8001020040" || fail "no deduct reached the reader"
echo "the EasyCard payment was reported once: PayInfoIPass?1234?0?0?0?1?0?悠遊卡1?120?54321?OK"
