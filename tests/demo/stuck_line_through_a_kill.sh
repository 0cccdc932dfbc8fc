#!/usr/bin/env bash
# The real station with a payment of 300 open (CoinTime 40, both hoppers fitted): the 50-dollar
# acceptor's line on a pseudo-terminal sticks, sending "CA1" CR every 50 ms for 20 s, no coin. The
# fee is paid, the acceptor told off; 5 s after the off the station is killed (SIGKILL) and
# started again at once on its folder while the line goes on; once the line has ended and the
# hoppers are quiet, a stop. The start's own "off" opens the same bound as any off: two coins at
# most are paid back before the kill past the reports the line may have sent before the off, two
# at most owed back after the restart and asked of the hoppers, and the car park hears of no other
# coin; the line's refused reports are summed, not written down one a line.
#   stuck_line_through_a_kill.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2
every=50

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/stuck"
mkdir -p "$home"
start_coin_payment "$home" 300

# coin_messages [CODE]: how many coin messages the car park received (of CODE's payment, or any).
coin_messages() { grep -acE "car park received: AddInsertCoinLog[23]?\?${1:-}" "$work/sim.log"; }

sent=$((20000 / every))
echo "coin-line $sent $every CA1\r" >&3
wait_for 10 "the off" log_has "$work/sim.log" "coin line: off" || fail_with_logs "the device never saw the off"
sleep 4.9
kill -KILL "$station"
wait "$station" 2>/dev/null
told_before=$(told "$home" S1)
# Coins, not reports: a report may hold several.
paid_back=$(($(errors | grep -aoE "not credited: S1 [0-9]+元 \(after acceptance off; paid back\)" |
    grep -aoE "[0-9]+元" | awk '{s += $1} END {print s + 0}') / 50))
paid_at_kill=$(hoppers_paid)
messages_before=$(coin_messages)
# As the plain stuck-line run counts them: the reports the line may have sent before the off
# (the station's 50-ms looks and 70 ms for the adapter and the system) are coins it took then.
off_ms=$(grep -aoE "coin line: off [0-9]+ ms" "$work/sim.log" | head -n 1 | awk '{print $4}')
doubt=$(((off_ms + 120) / every + 1))
credited=$((told_before / 50 - paid_back))
late_before=$((doubt > credited ? doubt - credited : 0))
echo "killed 5 s after the off ($off_ms ms into the line): told $told_before, $credited credited," \
    "$paid_back paid back, $late_before of them maybe sent before the off"
((paid_back <= 2 + late_before)) ||
    fail_with_logs "$paid_back coins after the off paid back before the kill, more than two past the $late_before sent before it"

mv "$work/station.log" "$work/station-killed.log"
restart=$(log_lines "$work/sim.log")
start_station "$home"
# The line's 20 s, then the hoppers' time to pay whatever they were asked: until they have paid
# nothing more for 3 s.
sleep $((20 - 5 - off_ms / 1000 + 2))
paid=$(hoppers_settled)
kill -0 "$station" 2>/dev/null || fail_with_logs "the restarted station died"
kill -TERM "$station"
wait_for 5 "the station to end on a stop" stopped || fail_with_logs "the station did not end within 5 s of a stop"

told_after=$(($(told "$home" S1) - told_before))
others=$(($(coin_messages) - $(coin_messages 'S1\?')))
echo "after the restart: told $told_after more under S1 in $(($(coin_messages) - messages_before))" \
    "message(s), $others coin message(s) of other payments; the hoppers paid $(hoppers_paid) in all"
((told_after <= 100)) || fail_with_logs "$told_after more told to the car park after the restart, more than two coins"
(($(coin_messages) - messages_before <= 2)) ||
    fail_with_logs "$(($(coin_messages) - messages_before)) coin messages after the restart, more than two"
((others == 0)) || fail_with_logs "the car park heard of $others coin(s) of no payment of the run"
# What the restarted station asked the hoppers for (a payout asked before the kill may end after it).
ordered=$(tail -n +"$((restart + 1))" "$work/sim.log" | grep -aoE "change hopper \(10 dollars\) ordered [0-9]+" |
    awk '{s += 10 * $6} END {print s + 0}')
echo "the restarted station asked the hoppers for $ordered"
((ordered <= 100)) || fail_with_logs "the restarted station asked the hoppers for $ordered, more than two coins"
((paid <= told_before - 300)) ||
    fail_with_logs "the hoppers paid $paid, more than the $((told_before - 300)) over the fee told before the kill"
idle=$(errors | grep -acF "coin with no payment open, not credited")
((idle <= 2)) || fail_with_logs "$idle coins written down as with no payment open, more than two"
# Refused as past the bound, or as more than an acceptor can send (a late read may bring a
# backlog): each kind's first read written down whole, the rest summed.
kinds="(past what an acceptor told off has on its way|more reports than a coin acceptor can)"
refused_lines=$(errors | grep -acE "$kinds")
refused=$(errors | grep -aoE "$kinds, not credited(, [^:]* since [0-9/ :]+)?: [0-9]+ coin\(s\) [0-9]+元" |
    awk '{gsub(/元/, "", $NF); s += $NF} END {print s + 0}')
# Reports refused while the line is taken as faulty (its reads judged not coin reports) are
# written down with their worth.
fault_lines=$(errors | grep -acF "coin report among line errors, nothing credited")
in_fault=$(errors | grep -aoE "coin report among line errors, nothing credited: [0-9]+ coin\(s\) [0-9]+元" |
    awk '{gsub(/元/, "", $NF); s += $NF} END {print s + 0}')
accounted=$(($(told "$home" S1) + 50 * idle + refused + in_fault))
echo "refused: $refused dollars in $refused_lines error-log line(s) of $sent reports, $in_fault" \
    "more in $fault_lines read(s) of a line taken as faulty; $accounted of the line's" \
    "$((50 * sent)) dollars told, written down or refused; the hoppers paid $paid_at_kill before the kill"
errors | grep -aqF "past what an acceptor told off has on its way" ||
    fail_with_logs "no report after the off was refused as past the bound"
errors | grep -aqE "$kinds, not credited, .* since " || fail_with_logs "no refused reports summed"
((refused_lines <= 12)) || fail_with_logs "$refused_lines error-log lines for the refused reports, not summed"
((fault_lines <= 12)) || fail_with_logs "$fault_lines error-log lines for reads of a line taken as faulty"
((accounted >= 50 * sent)) || fail_with_logs "of the line's $((50 * sent)) dollars, $accounted written anywhere"
echo "a stuck line through a kill and a restart: two coins at most each side, the rest summed"
