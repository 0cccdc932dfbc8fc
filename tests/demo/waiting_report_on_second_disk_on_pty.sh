#!/usr/bin/env bash
# The real station on a site that keeps ReSend on a second disk behind a link of its own, killed
# between a report and its acknowledgement: the report waiting in ReSendWait reaches ReSend on the
# other disk at the next start (a rename cannot cross disks), is replayed once and removed there,
# and no failure to move it is said.
#   waiting_report_on_second_disk_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/site"
mkdir -p "$home"
disk_in_memory
[[ "$(stat -c %d "$disk")" != "$(stat -c %d "$home")" ]] || {
    echo "no second disk in memory here"
    exit 77
}
mkdir -p "$disk/ReSend"
ln -s "$disk/ReSend" "$home/ReSend"
start_hopper_site_losing_r1 "$home"
pay_r1_with_a_coin
# The report lost on the link waits for its acknowledgement in ReSendWait: killed then.
waiting() { [[ -n "$(ls -A "$home/ReSendWait" 2>/dev/null)" ]]; }
wait_for 10 "the waiting copy" waiting || fail_with_logs "no report waited for its acknowledgement"
kill -9 "$station"
wait "$station" 2>/dev/null
[[ -z "$(ls -A "$disk/ReSend")" ]] || fail_with_logs "the report was filed before the kill"
echo "the station was killed with R1's report waiting"

start_station "$home"
replayed() {
    log_has "$work/sim.log" "car park received: PayInfo2?R1?" && [[ -z "$(ls -A "$disk/ReSend")" ]] &&
        [[ -z "$(ls -A "$home/ReSendWait")" ]]
}
wait_for 90 "the replay" replayed || fail_with_logs "the waiting report was never replayed"
heartbeats_passed 2 || fail "the heartbeat did not come round"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null

(($(grep -cF "car park received: PayInfo2?R1?" "$work/sim.log") == 1)) ||
    fail_with_logs "the waiting report was not replayed once"
[[ -L "$home/ReSend" ]] || fail_with_logs "the site's link was not kept"
errors=$(iconv -f BIG5 -t UTF-8 "$home"/Log/Err*.LOG 2>/dev/null)
! grep -F "RecoverPendingReports" <<<"$errors" || fail_with_logs "a failure to move the report was said"
echo "the report left waiting reached ReSend on the second disk and the car park once"
