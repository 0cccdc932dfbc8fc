#!/usr/bin/env bash
# The real station with its program folder on a 400 kB tmpfs that fills up after the fee of a
# hopper payment, its error log and payment logs on full disks of their own (pseudo-terminal coin
# acceptor and hoppers, the loopback car park opening a payment of 30 by itself). A burst of five 50-dollar coins overpays it past what
# the hoppers pay at once, and a sixth coin comes as the close's "off" goes out. The change not
# paid cannot be written into the full disk's error log; the station keeps it. Three times:
#   1. the disk is freed: the kept lines come into the error log, once, and the console says the
#      log is written again only then;
#   2. the station is killed (kill -9) while the disk is full, the disk is freed and the station
#      started again: the write-down comes into the error log at the start, once;
#   3. as 2, but the station started with too little room for its write-down reserve (24 kB) and
#      the disk was freed 10 s after its first heartbeat: the reserve is made then, before the
#      payment opens (from the car park's control line), and keeps the write-down through the kill.
# Every dollar ends credited, paid back or written down.
# The tmpfs is mounted in a mount namespace of the test's own (root only; skipped elsewhere).
#   write_down_on_full_disk_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=small_disk_lib.sh
source "$(dirname "$0")/small_disk_lib.sh"
mount_small_disk

# The disk fills up. The logs' own blocks are full as well, and stay so until the disk is freed
# whatever the station gives back meanwhile: each log folder is a disk of one block that the day's
# lines fill.
fill_disk() {
    dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null
    for i in $(seq 1 64); do head -c 512 /dev/zero >"$disk/filler$i" 2>/dev/null; done
    for log in "Log/Err$day.LOG" "PayLog/$(date +%Y_%-m_%-d).Log"; do
        mount -t tmpfs -o size=4k tmpfs "$home/${log%%/*}" || fail "no tmpfs for ${log%%/*}"
        whole_blocks "$home/$log"
    done
}
free_disk() {
    rm -f "$disk/filler"*
    for folder in Log PayLog; do
        mount -o remount,size=400k "$home/$folder" || fail "$folder not freed"
    done
}
# The day's lines fill whole blocks: the next line needs a block of its own.
whole_blocks() {
    local line
    line=$(printf '%-62s' "00:00:00 0,earlier line of the day")
    for i in $(seq 1 64); do printf '%s\r\n' "$line"; done >>"$1"
}

# Fills the disk but for about $1 kB.
leave_room() {
    local avail
    avail=$(df --output=avail -B1 "$disk" | tail -1)
    dd if=/dev/zero of="$disk/filler" bs=4096 count=$(((avail - $1 * 1024) / 4096)) 2>/dev/null
}
reserve_made() { [[ -f "$home/ErrReserve" && $(stat -c %s "$home/ErrReserve") == 65536 ]]; }

short_line="-9,Timer9_Timer hoppers change not paid: D5 asked 220 paid 90 short 130"
for way in freed killed late; do
    echo "--- the disk is $way"  # late: killed, with the reserve made only once it had room
    home="$disk/$way"
    rm -rf "$disk/freed" "$disk/killed"
    mkdir -p "$home/Log" "$home/PayLog"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
    control="$work/control-$way"
    mkfifo "$control"
    exec 3<>"$control"
    if [[ $way == late ]]; then
        car_park_input="$control" start_car_park "$home" --fee 30 --space-unanswered
        leave_room 24
        start_station "$home"
        wait_for 20 "the station to find no room for its reserve" log_has "$work/station.log" \
            "ErrReserve cannot be used (No space left on device)" ||
            fail "the station did not say its reserve cannot be made"
        ! reserve_made || fail "the reserve was made with too little room"
        heartbeats_passed 1 || fail "the station's first heartbeat did not come"
        sleep 10
        rm -f "$disk/filler"
        wait_for 16 "the reserve to be made" reserve_made ||
            fail "the reserve is still missing 16 s after the disk had room"
        log_has "$work/station.log" "ErrReserve is in use now" ||
            fail "the console did not say the reserve is in use"
        echo "server StartPay?D5?125?停車費?30?0?1?0?0?$(date '+%Y/%m/%d %H:%M:%S')?OK" >&3
    else
        car_park_input="$control" start_car_park "$home" --open-payment D5 --fee 30 \
            --space-unanswered
        start_station "$home"
    fi
    wait_for 20 "the payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "the payment did not open"
    # The countdown's first tick puts the code being paid on the screen.
    sleep 2
    day=$(date +%y%m%d)
    fill_disk

    echo "coin-at-off" >&3
    echo "coins 5" >&3
    wait_for 20 "the payment's report" log_has "$work/sim.log" "car park received: PayInfo?D5?" ||
        fail "the payment never reached the car park"
    wait_for 20 "the late coin's payback" log_has "$work/sim.log" \
        "car park received: AddCoinLog?50?D5?" || fail "the late coin was not paid back"
    wait_for 10 "the station to say the error log is refused" log_has "$work/station.log" \
        "the error log cannot be written (No space left on device)" ||
        fail "the error log was written on a full disk"
    heartbeats_passed 2 || fail "the station's heartbeat did not come round"
    kill -0 "$station" 2>/dev/null || fail "the station died"
    ! grep -qF -- "$short_line" "$home/Log/Err$day.LOG" || fail "written on a full disk"
    ! log_has "$work/station.log" "the error log is written again" ||
        fail "the station said the error log is written again while the disk was full"

    if [[ $way != freed ]]; then
        kill -KILL "$station"
        wait "$station" 2>/dev/null
        free_disk
        restart=$(log_lines "$work/sim.log")
        start_station "$home"
        wait_for 30 "the restarted station's first message" log_has_after "$work/sim.log" \
            "$restart" "car park received: Space?OK" ||
            fail "the restarted station never reached the car park"
    else
        free_disk
        wait_for 10 "the kept lines" log_has "$work/station.log" "the error log is written again" ||
            fail "the kept lines never came"
    fi
    written=$(grep -caF -- "$short_line" "$home/Log/Err$day.LOG")
    ((written == 1)) || fail "the change not paid is written down $written times, not once"
    grep -aF -- "coin after acceptance off, not credited: D5 50" "$home/Log/Err$day.LOG" ||
        fail "the late coin is not written down"
    # 300 taken: 30 the fee, 90 and 50 paid by the hoppers, 130 written down.
    credited=0
    for n in $(grep -F "car park received: AddInsertCoinLog?D5?" "$work/sim.log" |
        grep -oE "AddInsertCoinLog\?D5\?[0-9]+" | grep -oE "[0-9]+$"); do
        credited=$((credited + n))
    done
    ((credited == 300)) || fail "$credited credited of 300 taken"
    paid=0
    for m in $(grep -F "car park received: AddCoinLog?" "$work/sim.log" |
        grep -oE "AddCoinLog\?[0-9]+\?D5\?[0-9]+"); do
        f=${m#AddCoinLog?}
        paid=$((paid + ${f%%\?*} + ${f##*\?}))
    done
    ((paid == 140)) || fail "$paid paid back of 140"
    reports=$(grep -cE "car park received: PayInfo2?\?D5\?" "$work/sim.log")
    ((reports == 1)) || fail "$reports reports of the payment, not one"
    grep -aE "change not paid|not credited" "$home/Log/Err$day.LOG"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    exec 3>&-
    umount "$home/Log" "$home/PayLog"
done
echo "every dollar is credited, paid back or written down, with and without a kill on the full disk,"
echo "and with a reserve made only once the disk had room"
