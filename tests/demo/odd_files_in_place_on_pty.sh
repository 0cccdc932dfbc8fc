#!/usr/bin/env bash
# The real station with what is no file in the place of one it reads: today's error log,
# ErrReserve, the idle picture (EnGif=1), DiscountCard.key and Client.ini, each as a fifo no
# writer ever opens, as root's link to /dev/zero, as a sparse file of 64 GB, and as a fifo planted
# while the station runs (then a restart with it in place). Each start reaches its heartbeat
# within 30 s, a coin payment is taken and reported (but where Client.ini is not read: the coin
# acceptor is not known), and the station ends within 5 s of SIGTERM, never past a gigabyte.
#   odd_files_in_place_on_pty.sh PAYSTATION PAYSTATION_SIM [FILE KIND]...
# With FILE KIND pairs, only those cases run.
set -uo pipefail
station_bin=$1
sim_bin=$2
shift 2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen
# A station that hangs may be deaf to SIGTERM: the last one started is killed outright at the end.
trap 'status=$?; [[ -n ${station:-} ]] && kill -KILL "$station" 2>/dev/null; (exit $status); finish' EXIT

files=(errlog ErrReserve gif DiscountCard.key Client.ini)
kinds=(fifo zero sparse planted)

# place FILE: where the file stands in $home.
place() {
    case "$1" in
        errlog) echo "$home/Log/Err$(date +%y%m%d).LOG" ;;
        gif) echo "$home/gif/Metal_Main.gif" ;;
        *) echo "$home/$1" ;;
    esac
}

# plant FILE KIND: KIND in FILE's place.
plant() {
    local at
    at=$(place "$1")
    mkdir -p "$(dirname "$at")"
    rm -rf "$at"
    case "$2" in
        fifo | planted) mkfifo "$at" ;;
        zero) ln -s /dev/zero "$at" ;;
        sparse) truncate -s 64G "$at" ;;
    esac
}

# up NAME: the station on $home reaches its heartbeat within 30 s of its start.
up() {
    local asked
    asked=$(log_count "$work/sim.log" "car park received: Space?OK")
    start_station "$home"
    wait_for 30 "the heartbeat" asked_at_least $((asked + 1)) ||
        fail_with_logs "$1: no heartbeat within 30 s of the start"
}

# pay NAME CODE: the car park opens CODE (fee 50), a 50-dollar coin pays it, and it is reported.
pay() {
    local opened
    opened=$(log_count "$work/sim.log" "coin acceptor (50 dollars): switched on")
    echo "server StartPay?$2?125?停車費?50?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 15 "the payment to open" log_count_above "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" "$opened" ||
        fail_with_logs "$1: the payment $2 did not open"
    kill -USR1 "$sim"
    wait_for 20 "the report of $2" log_has "$work/sim.log" "car park received: PayInfo?$2?" ||
        fail_with_logs "$1: the payment $2 was not reported"
}

# down NAME: the station ends within 5 s of SIGTERM, and never grew past a gigabyte.
down() {
    local rss
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$station/status" 2>/dev/null)
    ((${rss:-0} < 1048576)) || fail_with_logs "$1: the station grew to $rss kB"
    kill -TERM "$station"
    wait_for 5 "the stop" stopped || fail_with_logs "$1: still running 5 s after SIGTERM"
    wait "$station" 2>/dev/null
}

# run_case FILE KIND
run_case() {
    local file=$1 kind=$2 name="$1-$2" extra=()
    home="$work/$name"
    mkdir -p "$home"
    [[ $file == gif ]] && extra=('EnGif=1')
    rm -f "$work/car-park"
    hopper_site "$home" "$work/car-park" "${extra[@]}"
    [[ $kind != planted ]] && plant "$file" "$kind"
    start_car_park "$home" --space-unanswered
    up "$name"
    local paying=1
    [[ $file == Client.ini ]] && paying=
    if [[ $kind == planted ]]; then
        plant "$file" fifo
        [[ -n $paying ]] && pay "$name" P1
        down "$name"
        [[ -p $(place "$file") ]] || fail_with_logs "$name: the fifo is gone"
        up "$name (the start after)"
    fi
    if [[ -n $paying ]]; then
        pay "$name" P2
    else
        errors | grep -qF "Client.ini cannot be read (" ||
            fail_with_logs "$name: the unread Client.ini not said"
    fi
    down "$name"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    exec 3>&-
    echo "$name: heartbeat, ${paying:+a payment, }a stop within 5 s"
    rm -rf "$home"
}

if (($# > 0)); then
    while (($# >= 2)); do
        run_case "$1" "$2"
        shift 2
    done
else
    for file in "${files[@]}"; do
        for kind in "${kinds[@]}"; do run_case "$file" "$kind"; done
    done
fi
echo "no start waited on what stood in a file's place, and every stop came within 5 s"
