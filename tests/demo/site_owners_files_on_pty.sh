#!/usr/bin/env bash
# The real station and whose files it takes: root, its own user and the program folder's owner
# (the site's user, uid 1000) are the site's; another user (nobody) is not. Case by case:
#   second-names-as-root   the site's user's program folder, Client.ini, DiscountCard.key and
#                          ParkInfo.txt each with a second name (a cp -al snapshot), the station
#                          run as root: all read, a fee paid with a coin and reported, nothing
#                          moved aside, the snapshot keeps its bytes;
#   second-names-as-user   root's Client.ini with a second name, the station (and its devices) run
#                          as the site's user: read, the fee paid and reported;
#   forged-log             the open payment a station kept in its error log while its journal's
#                          name was in doubt, copied into a fresh folder whose Log and day's log
#                          are nobody's: the car park is told nothing of it, the log is moved
#                          aside and said;
#   account-changed        the station run as the site's user, killed with a report the car park
#                          never acknowledged, started again as root: the report replayed once,
#                          the coin counters kept, nothing quarantined or moved aside.
#   site_owners_files_on_pty.sh PAYSTATION PAYSTATION_SIM [CASE]
# Exits 77 (skipped) when not run as root or setpriv is missing: only root gives files to other
# users and runs the station as one.
set -uo pipefail
station_bin=$1
sim_bin=$2
only=${3:-}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

if [[ "$(id -u)" != 0 ]] || ! command -v setpriv >/dev/null; then
    echo "skipped: the test gives files to other users and runs the station as one: it needs root and setpriv"
    exit 77
fi
site_user=1000
chmod 755 "$work"
root_station=$station_bin
root_sim=$sim_bin

# as_site_user NAME BINARY: a program that runs BINARY as the site's user, in $work.
as_site_user() {
    printf '#!/bin/sh\nexec setpriv --reuid=%s --regid=%s --clear-groups env HOME=/nonexistent "%s" "$@"\n' \
        "$site_user" "$site_user" "$2" >"$work/$1"
    chmod 755 "$work/$1"
    echo "$work/$1"
}
user_station=$(as_site_user station-as-site-user "$root_station")
user_sim=$(as_site_user sim-as-site-user "$root_sim")

# The station stopped as an operator stops it, so its serial locks go with it (a station of another
# account may not take over root's lock); killed when it does not end.
stop_all() {
    kill -TERM "$station" 2>/dev/null
    wait_for 20 "the station to stop" stopped || kill -KILL "$station" 2>/dev/null
    kill "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    exec 3>&-
}

# pay CODE: the car park opens CODE (fee 50), a 50-dollar coin pays it, and it is reported.
pay() {
    local mark
    mark=$(log_lines "$work/sim.log")
    echo "server StartPay?$1?125?停車費?50?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 10 "the fee to be taken" log_has_after "$work/sim.log" "$mark" \
        "coin acceptor (50 dollars): switched on" || fail_with_logs "$1: the fee was not taken"
    kill -USR1 "$sim"
    wait_for 20 "the report" log_has_after "$work/sim.log" "$mark" "car park received: PayInfo?$1?50" ||
        fail_with_logs "$1: the coin's payment was not reported"
}

# fresh NAME: a fresh program folder of the site's user, its Client.ini for the hopper site.
fresh() {
    home="$work/$1"
    mkdir -p "$home"
    chown "$site_user:$site_user" "$home"
    hopper_site "$home" "$work/control-$1" 'CoinTime=10'
}

# read_with_second_names NAME OWNER STATION SIM: the site's files of OWNER with a second name in a
# snapshot; the station and its car park run as STATION and SIM.
read_with_second_names() {
    local name=$1 owner=$2
    fresh "$name"
    printf 'A0A1A2A3A4A5\r\n' >"$home/DiscountCard.key"
    printf '1,Lot A\r\n' >"$home/ParkInfo.txt"
    chown "$owner:$owner" "$home/Client.ini" "$home/DiscountCard.key" "$home/ParkInfo.txt"
    local snapshot="$work/snapshot-$name"
    cp -al "$home" "$snapshot" || fail "$name: no snapshot"
    local before
    before=$(cat "$snapshot/Client.ini")
    sim_bin=$4 start_car_park "$home" --space-unanswered
    station_bin=$3 start_station "$home"
    heartbeats_passed 1 || fail_with_logs "$name: the heartbeat did not come round"
    pay R1
    errors | grep -aE "cannot be read|a hard link" && fail_with_logs "$name: a site's file was refused"
    ls "$home" | grep -E '\.(link|other)$' && fail_with_logs "$name: a site's file was moved aside"
    [[ "$(cat "$snapshot/Client.ini")" == "$before" ]] || fail_with_logs "$name: the snapshot changed"
    stop_all
    echo "$name: Client.ini, DiscountCard.key and ParkInfo.txt of uid $owner read with their second names, the fee paid"
}

forged_log() {
    # A station killed in payment FORGE001 with a coin in it, its journal deleted after the coin:
    # its error log keeps the open payment.
    home="$work/maker"
    mkdir -p "$home"
    paying_forge001 "$home" 1000
    sleep 1
    rm -f "$home/PayOpen"
    kept_in_log() { errors | grep -qF "kept in this log"; }
    wait_for 10 "the payment kept in the log" kept_in_log ||
        fail_with_logs "the error log kept no open payment"
    # Killed: a stop would settle the payment.
    kill -KILL "$station"
    stop_all
    local kept=$home/Log
    fresh forged-log
    mkdir -p "$home/Log"
    cp "$kept"/Err*.LOG "$home/Log/"
    chown -R 65534:65534 "$home/Log"
    start_car_park "$home" --space-unanswered
    start_station "$home"
    heartbeats_passed 2 || fail_with_logs "forged-log: the heartbeat did not come round"
    # A payment taken back at a start ends with its countdown and is reported: none may be.
    sleep 12
    grep -aE "car park received: .*FORGE001" "$work/sim.log" &&
        fail_with_logs "forged-log: the car park was told of FORGE001"
    local aside
    aside=$(find "$home/Log" -name 'Err*.LOG.other' | head -n 1)
    [[ -n "$aside" && "$(stat -c %u "$aside")" == 65534 ]] || fail_with_logs "forged-log: nobody's log not moved aside"
    [[ "$(stat -c %u "${aside%.other}")" == 0 ]] || fail_with_logs "forged-log: the station wrote into nobody's log"
    errors | grep -qF "a file of another user (uid 65534): moved aside to" ||
        fail_with_logs "forged-log: nobody's log not said"
    stop_all
    echo "forged-log: nothing told of FORGE001, nobody's day log moved aside and said"
}

account_changed() {
    home="$work/account-changed"
    mkdir -p "$home"
    printf '5?6?7\r\n' >"$home/Coin.dog"
    chown -R "$site_user:$site_user" "$home"
    sim_bin=$user_sim station_bin=$user_station start_hopper_site_losing_r1 "$home"
    pay_r1_with_a_coin
    waiting() { [[ -n "$(ls -A "$home/ReSendWait" 2>/dev/null)" ]]; }
    wait_for 10 "the waiting copy" waiting || fail_with_logs "account-changed: no report waited"
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    [[ "$(stat -c %u "$home/PayOpen")" == "$site_user" ]] || fail_with_logs "account-changed: not run as the site's user"
    start_station "$home"
    wait_for 90 "the replay" log_has "$work/sim.log" "car park received: PayInfo2?R1?" ||
        fail_with_logs "account-changed: the report was never replayed"
    heartbeats_passed 2 || fail_with_logs "account-changed: the heartbeat did not come round"
    (($(grep -cF "car park received: PayInfo2?R1?" "$work/sim.log") == 1)) ||
        fail_with_logs "account-changed: the report was not replayed once"
    [[ "$(head -c 5 "$home/Coin.dog")" == "5?6?7" ]] || fail_with_logs "account-changed: the counters were lost"
    [[ -z "$(ls -A "$home/ReSendQuarantine" 2>/dev/null)" ]] || fail_with_logs "account-changed: a report quarantined"
    ls "$home" | grep -E '\.other|PayOpen\.bad' && fail_with_logs "account-changed: a record moved aside"
    errors | grep -aF "a file of another user" && fail_with_logs "account-changed: its own file taken for another's"
    stop_all
    echo "account-changed: the report replayed once, the counters kept, nothing moved aside"
}

case_wanted() { [[ -z "$only" || "$only" == "$1" ]]; }
case_wanted second-names-as-root && read_with_second_names second-names-as-root "$site_user" "$root_station" "$root_sim"
case_wanted second-names-as-user && read_with_second_names second-names-as-user 0 "$user_station" "$user_sim"
case_wanted forged-log && forged_log
case_wanted account-changed && account_changed
echo "the site's owners' files read whatever their names and accounts, nobody's never"
