#!/usr/bin/env bash
# The real station and the open payment's journal (PayOpen) of a program folder other users may
# write, case by case:
#   forged-at-start  another user's PayOpen, the station's own journal of a payment FORGE001 with
#                    a coin in it (taken from a station killed in that payment), at the start;
#   forged-at-idle   the same planted while the station is idle, then a fee;
#   fifo-at-idle     PayOpen made a fifo while the station is idle, then a fee.
# The car park is told nothing of FORGE001, the file is moved aside and said, and the next fee is
# taken (its coin reported); a kill and a restart after it tell the car park nothing of FORGE001
# either.
#   money_files_of_another_user_on_pty.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when not run as root: only root can give a file to another user.
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

if [[ "$(id -u)" != 0 ]]; then
    echo "skipped: the test gives a file to another user: it needs root"
    exit 77
fi

# The forged journal: the station's own PayOpen of payment FORGE001 with a 50-dollar coin in it,
# as a station killed in that payment leaves it, given to another user.
forged="$work/forged-PayOpen"
home="$work/maker"
mkdir -p "$home"
paying_forge001 "$home" 900
sleep 2
kill_station_and_car_park
grep -aq "FORGE001" "$home/PayOpen" || fail "no journal of FORGE001 to forge from"
cp "$home/PayOpen" "$forged"

told_forged() { grep -aE "car park received: .*FORGE001" "$work/sim.log"; }

# run_case NAME: a fresh program folder with the case's file, a fee of R1 paid with a coin, a
# kill and a restart.
run_case() {
    local name=$1
    home="$work/$name"
    mkdir -p "$home"
    if [[ "$name" == forged-at-start ]]; then
        cp "$forged" "$home/PayOpen"
        chown 65534:65534 "$home/PayOpen" || fail "cannot give the file to another user"
    fi
    hopper_site "$home" "$work/control-$name" 'CoinTime=10'
    start_car_park "$home" --space-unanswered
    start_station "$home"
    heartbeats_passed 1 || fail_with_logs "$name: the heartbeat did not come round"
    case "$name" in
        forged-at-idle)
            cp "$forged" "$home/PayOpen"
            chown 65534:65534 "$home/PayOpen" || fail "cannot give the file to another user"
            ;;
        fifo-at-idle) rm -f "$home/PayOpen" && mkfifo "$home/PayOpen" ;;
    esac
    sleep 1
    echo "server StartPay?R1?125?停車費?50?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 10 "the fee to be taken" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
        fail_with_logs "$name: the fee was not taken"
    kill -USR1 "$sim"
    wait_for 20 "the report" log_has "$work/sim.log" "car park received: PayInfo?R1?50" ||
        fail_with_logs "$name: the coin's payment was not reported"
    errors | grep -qF "StartPay refused" && fail_with_logs "$name: a fee was refused"
    # Killed, and started again on what it left.
    kill -KILL "$station" 2>/dev/null
    wait "$station" 2>/dev/null
    start_station "$home"
    heartbeats_passed 2 || fail_with_logs "$name: the restart's heartbeat did not come round"
    # A payment taken back at a start ends with its countdown (CoinTime 10 s) and is reported.
    sleep 12
    told_forged && fail_with_logs "$name: the car park was told of FORGE001"
    local aside
    aside=$(find "$home" -maxdepth 1 -name 'PayOpen.bad*' | head -n 1)
    [[ -n "$aside" ]] || fail_with_logs "$name: nothing moved aside"
    case "$name" in
        fifo-at-idle)
            [[ -p "$aside" ]] || fail_with_logs "$name: the fifo is not what was moved aside"
            errors | grep -qF "moved aside to" || fail_with_logs "$name: the fifo not said"
            ;;
        *)
            [[ "$(stat -c %u "$aside")" == 65534 ]] || fail_with_logs "$name: another user's file not moved aside"
            errors | grep -qF "a file of another user (uid 65534)" || fail_with_logs "$name: the file not said"
            ;;
    esac
    kill_station_and_car_park
    echo "$name: the fee taken and reported, nothing told of FORGE001, $(basename "$aside") kept aside and said"
}

for c in forged-at-start forged-at-idle fifo-at-idle; do run_case "$c"; done
echo "no file of another user was read as the journal, and a fifo at idle took no fee from the station"
