#!/usr/bin/env bash
# The real station with a payment of 300 open (CoinTime 40, both hoppers fitted): the 50-dollar
# acceptor's line on a pseudo-terminal is stuck sending "CA1" CR every MS ms for 10 s, no coin.
# At that pace it cannot be told from a driver's coins until the fee is paid; after the off, an
# acceptor has no more than a coin or two on their way: two coins at most are paid back, the
# hoppers pay nothing more than the change of what was credited, the rest is written down with
# its worth, and the station still ends promptly on a stop. LOOPS busy loops may load the machine
# meanwhile.
#   stuck_line_at_an_acceptors_pace.sh PAYSTATION PAYSTATION_SIM [MS] [LOOPS]
set -uo pipefail
station_bin=$1
sim_bin=$2
every=${3:-50}
loops=${4:-0}

if ((loops > 0)) && [ "${PAYSTATION_LOADED_RUNS:-}" != 1 ]; then
    echo "skipped: a run that loads the machine; PAYSTATION_LOADED_RUNS=1 runs it"
    exit 77
fi

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/stuck"
mkdir -p "$home"
start_coin_payment "$home" 300

sent=$((10000 / every))
for ((i = 0; i < loops; i++)); do
    (while :; do :; done) &
    pids+=($!)
done
echo "coin-line $sent $every CA1\r" >&3
# The line's 10 s, then the hoppers' time to pay whatever they were asked: until they have paid
# nothing more for 3 s (a payback per coin paid back, each its own payout), 40 s at most.
sleep 13
paid=$(hoppers_settled)
for p in "${pids[@]}"; do [[ "$p" == "$station" || "$p" == "$sim" ]] || kill "$p" 2>/dev/null; done
told=$(told "$home" S1)
paid_back=$(errors | grep -acF "(after acceptance off; paid back)")
echo "stuck every $every ms beside $loops busy loops: $sent reports, told $told, $paid_back paid back, the hoppers paid $paid"
# A read that came with the fee's last coin may hold more (a loaded machine reads the line late):
# those are the payment's overpayment, its change. Reports that waited at the line as the off
# went out are read just before it: coins the acceptor took while it was still on, paid back.
# Every report read after the off is of the bound, however early the line sent it: two coins at
# most. Reports read before the off were sent before the device saw it.
off_ms=$(grep -aoE "coin line: off [0-9]+ ms" "$work/sim.log" | head -n 1 | awk '{print $4}')
[[ -n $off_ms ]] || fail_with_logs "the device never saw the off"
doubt=$((off_ms / every + 1))
((doubt <= sent)) || doubt=$sent
credited=$((told / 50 - paid_back))
late_before=$((doubt > credited ? doubt - credited : 0))
echo "off $off_ms ms after the first report: $doubt reports may have come before it, $credited credited, $late_before of them paid back"
((paid_back <= 2 + late_before)) ||
    fail_with_logs "$paid_back coins after the off paid back, more than two past the $late_before sent before it"
((paid <= told - 300)) || fail_with_logs "the hoppers paid $paid, more than the $((told - 300)) over the fee"
errors | grep -aqF "past what an acceptor told off has on its way" ||
    fail_with_logs "the reports after the off were not written down as a faulty line's"
kill -TERM "$station"
wait_for 5 "the station to end on a stop" stopped || fail "the station did not end within 5 s"
echo "the station ended on the stop"
