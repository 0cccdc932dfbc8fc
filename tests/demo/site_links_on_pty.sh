#!/usr/bin/env bash
# The real station on a site that keeps ReSend and Flash on another disk, with links of its own in
# their place, and where another user put a link to a folder of theirs in place of EInv_Err. The
# stored report waiting on the other disk is replayed and removed there, the adverts stay, and a
# payment reported while the car park's link is cut is filed there and replayed too; the other
# user's link is moved aside (".link") and said, and its folder is left as it was.
#   site_links_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/site"
# Another disk where the machine has one in memory, else another folder.
disk_in_memory
theirs="$work/theirs"
mkdir -p "$home" "$disk/ReSend" "$disk/Flash" "$theirs"
printf 'PayInfo2?S7?120?0?0?0?0?OK\r\n' >"$disk/ReSend/20260101000000000_S7.txt"
printf 'video' >"$disk/Flash/ad.mp4"
printf 'their own file\r\n' >"$theirs/QZ24681357.txt"
ln -s "$disk/ReSend" "$home/ReSend"
ln -s "$disk/Flash" "$home/Flash"
ln -s "$theirs" "$home/EInv_Err"
chown -h 65534:65534 "$home/EInv_Err" || fail "cannot give the link to another user"
start_hopper_site_losing_r1 "$home" 'Flash=1'
wait_for 30 "the stored report's replay" log_has "$work/sim.log" "car park received: PayInfo2?S7?" ||
    fail_with_logs "the report stored on the other disk was never replayed"

pay_r1_with_a_coin
# Unanswered, the report is filed on the other disk for the replay, which sends it in its stored
# form and removes it there once acknowledged.
replayed() {
    log_has "$work/sim.log" "car park received: PayInfo2?R1?" && [[ -z "$(ls -A "$disk/ReSend")" ]]
}
wait_for 90 "the replay" replayed || fail_with_logs "the filed report was never replayed"
heartbeats_passed 1 || fail "the heartbeat did not come round"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null

[[ -L "$home/ReSend" && -L "$home/Flash" ]] || fail_with_logs "a link of the site's was not kept"
[[ ! -e "$home/ReSend.link" && ! -e "$home/Flash.link" ]] ||
    fail_with_logs "a link of the site's was moved aside"
[[ -z "$(ls -A "$disk/ReSend")" ]] ||
    fail_with_logs "reports left on the other disk: $(ls -A "$disk/ReSend")"
[[ -f "$disk/Flash/ad.mp4" ]] || fail_with_logs "the advert went"
(($(grep -cF "car park received: PayInfo2?S7?" "$work/sim.log") == 1)) ||
    fail_with_logs "the stored report was not replayed once"
[[ -L "$home/EInv_Err.link" && -d "$home/EInv_Err" && ! -L "$home/EInv_Err" ]] ||
    fail_with_logs "the other user's link was not moved aside"
[[ "$(ls -A "$theirs")" == "QZ24681357.txt" && "$(cat "$theirs/QZ24681357.txt")" == "their own file"$'\r' ]] ||
    fail_with_logs "the other user's folder was touched"
errors=$(iconv -f BIG5 -t UTF-8 "$home"/Log/Err*.LOG)
(($(grep -cF "moved aside to" <<<"$errors") == 1)) || fail_with_logs "the other user's link was not said once"
grep -F "OwnFile" <<<"$errors"
echo "the site's links were followed; the other user's link was moved aside"
