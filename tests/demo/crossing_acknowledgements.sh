#!/usr/bin/env bash
# The real station with a car park that answers every live "PayInfo?" 8 s late and loses the
# reports of a second payment on the link: payment L1 (fee 30, one 50-dollar coin) is reported,
# then, once its change is paid, the car park opens L2, paid the same way, whose report goes out
# before L1's late answers come. The answers, which name no payment, are L1's: L1 reaches the car
# park only live and resent, never from ReSend, and L2, never answered, still reaches it from
# ReSend after its minute. Nothing is left in ReSend, ReSendWait or PayOpen.
#   crossing_acknowledgements.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/crossing"
mkdir -p "$home"
hopper_site "$home" "$work/car-park"
start_car_park "$home" --open-payment L1 --space-unanswered --ack-late 8000 --lose-report L2
start_station "$home"
car_park_sends() { echo "server $1" >&3; }

wait_for 20 "the first payment to open" log_has "$work/sim.log" \
    "coin acceptor (50 dollars): switched on" || fail "the first payment did not open"
kill -USR1 "$sim"
wait_for 20 "the first report" log_has "$work/sim.log" "car park received: PayInfo?L1?" ||
    fail "the first payment was not reported"
wait_for 10 "the first change report" log_has "$work/sim.log" "car park received: AddCoinLog?20?L1?" ||
    fail "the first payment's change was not reported"

mark=$(log_lines "$work/sim.log")
car_park_sends "StartPay?L2?125?停車費?30?0?1?0?0?2026/01/01 07:00:00?OK"
wait_for 10 "the second payment to open" log_has_after "$work/sim.log" "$mark" \
    "coin acceptor (50 dollars): switched on" || fail "the second payment did not open"
kill -USR1 "$sim"
wait_for 10 "the second report" log_has "$work/sim.log" "car park lost on the link: the report of L2" ||
    fail "the second payment was not reported"
# The crossing: the second report went out before the first late answer came.
lost_at=$(grep -nF "car park lost on the link" "$work/sim.log" | head -n 1 | cut -d: -f1)
answer_at=$(grep -nF "car park sent: RePayInfo" "$work/sim.log" | head -n 1 | cut -d: -f1)
[[ -z "$answer_at" || "$answer_at" -gt "$lost_at" ]] ||
    fail "the first late answer came before the second report; no crossing to test"

wait_for 100 "the second payment from ReSend" log_has "$work/sim.log" \
    "car park received: PayInfo2?L2?" || fail "the second payment never reached the car park"
heartbeats_passed 2 || fail "the station's heartbeat did not come round"
kill -0 "$station" 2>/dev/null || fail "the station died"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null

grep -E "car park (received: PayInfo|sen[dt].*RePayInfo|lost)" "$work/sim.log"
live=$(grep -cE "car park received: PayInfo\?L1\?" "$work/sim.log")
replayed=$(grep -cE "car park received: PayInfo2\?L1\?" "$work/sim.log")
second=$(grep -cE "car park received: PayInfo2\?L2\?" "$work/sim.log")
((live >= 1 && live <= 2)) || fail "the first payment went out live $live times"
((replayed == 0)) || fail "the first payment was replayed from ReSend $replayed times"
((second == 1)) || fail "the second payment reached the car park from ReSend $second times"
shopt -s nullglob
left=("$home"/ReSend/*.txt "$home"/ReSendWait/*.txt)
((${#left[@]} == 0)) || fail "reports left behind: ${left[*]}"
[[ -s "$home/PayOpen" ]] && fail "PayOpen left behind"
echo "the late answers were the first payment's; the lost second payment reached the car park"
