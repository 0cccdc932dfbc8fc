#!/usr/bin/env bash
# The real station with a payment of 50 open (CoinTime 40, both hoppers fitted), paid with one
# 50-dollar coin; the acceptor's line on a pseudo-terminal gets stuck as the station switches the
# acceptor off: from that moment it sends TEXT every MS ms, 100 times, no coin ("CA9" counts nine
# coins a report), while LOOPS busy loops load the machine. An acceptor told off has two coins at
# most on their way, whatever a report counts and however late the station reads the line: two
# coins at most are paid back and told, and every coin the line reported is on record, told or
# written down with its worth once the stop has summed the faulty line's reads.
#   stuck_line_from_the_off.sh PAYSTATION PAYSTATION_SIM [TEXT] [MS] [LOOPS]
set -uo pipefail
station_bin=$1
sim_bin=$2
text=${3:-CA9}
every=${4:-50}
loops=${5:-0}

if ((loops > 0)) && [ "${PAYSTATION_LOADED_RUNS:-}" != 1 ]; then
    echo "skipped: a run that loads the machine; PAYSTATION_LOADED_RUNS=1 runs it"
    exit 77
fi

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/stuck"
mkdir -p "$home"
start_coin_payment "$home" 50

for ((i = 0; i < loops; i++)); do
    (while :; do :; done) &
    pids+=($!)
done
echo "coin-line-at-off 100 $every $text\r" >&3
wait_for 5 "the stuck line armed" log_has "$work/sim.log" "device input: coin-line-at-off" ||
    fail "the simulator did not take the stuck line"
kill -USR1 "$sim"
wait_for 10 "the line stuck from the off" log_has "$work/sim.log" "coin line: stuck from the off" ||
    fail_with_logs "the acceptor was never switched off"
# The line's 100 reports, then the hoppers' time to pay whatever they were asked.
sleep $((100 * every / 1000 + 1))
paid=$(hoppers_settled)
for p in "${pids[@]}"; do [[ "$p" == "$station" || "$p" == "$sim" || "$p" == "$XVFB_PID" ]] || kill "$p" 2>/dev/null; done
told=$(($(told "$home" S1) - 50))
paid_back=$(errors | grep -aoE "not credited: S1 [0-9]+元 \(after acceptance off; paid back\)" |
    grep -aoE "[0-9]+元" | tr -d '元' | awk '{s += $1} END {print s + 0}')
echo "stuck from the off, \"$text\" every $every ms beside $loops busy loops: told $told after the fee, $paid_back paid back, the hoppers paid $paid"
((paid_back <= 100)) || fail_with_logs "$paid_back paid back, more than two coins"
((told <= 100)) || fail_with_logs "the car park told of $told after the fee, more than two coins"
((paid <= 100)) || fail_with_logs "the hoppers paid $paid, more than two coins"
kill -TERM "$station"
wait_for 10 "the station to end on a stop" stopped || fail "the station did not end within 10 s"
# What the line reported: told, or written down as a faulty line's (the first read whole, the
# rest summed as the station stopped).
coins=$(cut -c3 <<<"$text")
refused=$(errors | grep -aoE "(past what an acceptor told off has on its way|more reports than a coin acceptor can), not credited(, [^:]* since [0-9/ :]+)?: [0-9]+ coin\(s\) [0-9]+元" |
    grep -aoE "[0-9]+元$" | tr -d '元' | awk '{s += $1} END {print s + 0}')
echo "on record: told $told, written down $refused, of $((100 * coins * 50)) reported"
((told + refused == 100 * coins * 50)) ||
    fail_with_logs "told $told and written down $refused, not the $((100 * coins * 50)) the line reported"
