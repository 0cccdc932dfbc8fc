#!/usr/bin/env bash
# The real station in a program folder its group may write (mode 0775, the group another user's):
# that user (nobody) renames the live open-payment journal (PayOpen, root's) away during a
# payment, and back under its name once the payment was reported, its change paid, and the
# station stopped. Case by case:
#   after-the-fee    renamed away right after the fee, before any coin; the station killed;
#   after-a-coin     renamed away after the first of two coins (fee 80, 20 of change); the
#                    station stopped with SIGTERM.
# The restart takes nothing back: a driver's coin as it is up is returned, the car park is told of
# the payment once, the hoppers paid its change once, no change is written down as not paid, and
# the journal that came back is kept aside and said.
#   settled_journal_comes_back_on_pty.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when not run as root: only root can act as another user.
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

if [[ "$(id -u)" != 0 ]] || ! command -v setpriv >/dev/null; then
    echo "skipped: the test acts as another user (setpriv, as root)"
    exit 77
fi

# as_nobody COMMAND...: run as uid and gid 65534, no other group.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

# The other user reaches the program folders through the work folder.
chmod 0711 "$work"

coin() {
    local before
    before=$(log_count "$work/sim.log" "driver drops a 50-dollar coin: taken")
    kill -USR1 "$sim"
    wait_for 10 "the coin" asked_coin_taken $((before + 1))
}
asked_coin_taken() { (($(log_count "$work/sim.log" "driver drops a 50-dollar coin: taken") >= $1)); }

run_case() {
    local name=$1
    home="$work/$name"
    mkdir -p "$home"
    chgrp 65534 "$home" && chmod 0775 "$home" || fail "cannot give the folder's group to another user"
    hopper_site "$home" "$work/control-$name" 'CoinTime=10'
    start_car_park "$home" --space-unanswered
    start_station "$home"
    heartbeats_passed 1 || fail_with_logs "$name: the heartbeat did not come round"
    echo "server StartPay?R1?125?停車費?80?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 10 "the fee to be taken" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
        fail_with_logs "$name: the fee was not taken"
    sleep 1
    [[ "$name" == after-a-coin ]] && { coin || fail_with_logs "$name: the first coin not taken"; sleep 1; }
    as_nobody mv "$home/PayOpen" "$home/PayOpen.away" || fail_with_logs "$name: the other user could not rename PayOpen"
    sleep 2
    [[ "$name" == after-the-fee ]] && { coin || fail_with_logs "$name: the first coin not taken"; sleep 1; }
    coin || fail_with_logs "$name: the second coin not taken"
    wait_for 20 "the report" log_has "$work/sim.log" "car park received: PayInfo?R1?" ||
        fail_with_logs "$name: the payment was not reported"
    [[ "$(hoppers_settled)" == 20 ]] || fail_with_logs "$name: the hoppers did not pay the change of 20"
    wait_for 20 "the change report" log_has "$work/sim.log" "car park received: AddCoinLog?20?R1" ||
        fail_with_logs "$name: the change was not reported"
    sleep 2
    if [[ "$name" == after-the-fee ]]; then
        kill -KILL "$station" 2>/dev/null
    else
        kill -TERM "$station" 2>/dev/null
    fi
    wait "$station" 2>/dev/null
    as_nobody mv -f "$home/PayOpen.away" "$home/PayOpen" || fail_with_logs "$name: the other user could not rename it back"
    local asked
    asked=$(log_count "$work/sim.log" "car park received: Space?OK")
    start_station "$home"
    wait_for 20 "the restart to reach the car park" asked_at_least $((asked + 1)) ||
        fail_with_logs "$name: the restart did not reach the car park"
    # A driver's coin as the restart is up: the payment taken back would take it.
    sleep 1
    kill -USR1 "$sim"
    wait_for 10 "the coin at idle" log_has "$work/sim.log" "driver drops a 50-dollar coin: returned" ||
        fail_with_logs "$name: a coin at idle was taken: the payment reopened"
    heartbeats_passed 1 || fail_with_logs "$name: the restart's heartbeat did not come round"
    # A payment taken back at a start would end with its countdown (CoinTime 10 s).
    sleep 12
    local reports
    reports=$(grep -acE "car park received: PayInfo2?\?R1\?" "$work/sim.log")
    ((reports == 1)) || fail_with_logs "$name: the car park was told of R1 $reports times"
    [[ "$(hoppers_paid)" == 20 ]] || fail_with_logs "$name: the hoppers paid $(hoppers_paid), not 20"
    errors | grep -qF "change not paid: R1" && fail_with_logs "$name: change written down as not paid"
    errors | grep -qF "still taking money, taken back: R1" && fail_with_logs "$name: the payment was taken back"
    errors | grep -qF "which this station settled before" || fail_with_logs "$name: the settled journal not said"
    [[ -e "$home/PayOpen.bad" ]] || fail_with_logs "$name: the settled journal not kept aside"
    kill_station_and_car_park
    echo "$name: told once, change paid once, nothing reopened, the settled journal kept aside and said"
}

for c in after-the-fee after-a-coin; do run_case "$c"; done
echo "a settled payment's journal renamed back under its name was never taken back"
