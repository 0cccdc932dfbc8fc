#!/usr/bin/env bash
# The real station on a site that keeps ReSend on a second disk behind a link of its own, killed
# between a report and its acknowledgement: the report waiting in ReSendWait reaches ReSend on the
# other disk at the next start (a rename cannot cross disks), is replayed once and removed there,
# and no failure to move it is said. Then the same with ReSendWait on a read-only mount at the
# start (a bind mount in a mount namespace of the test's own, so that root cannot remove the copy
# either; root only): the copy is filed once and stays, and the car park gets the report once or
# twice over two starts, not at each heartbeat.
#   waiting_report_on_second_disk_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
if [[ -z "${PS_OWN_MOUNTS:-}" && "$(id -u)" == 0 ]] && unshare -m --propagation private true 2>/dev/null; then
    PS_OWN_MOUNTS=1 exec unshare -m --propagation private -- "$0" "$@"
fi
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

[[ -n "${PS_OWN_MOUNTS:-}" ]] || {
    echo "skipped the waiting copy that cannot be removed: needs root and a mount namespace"
    exit 0
}
# The read-only mount goes before the work folder is removed, whatever the outcome.
trap 'kept=$?; umount "$work/unremovable/ReSendWait" 2>/dev/null; rm -rf "$disk"; (exit $kept); finish' EXIT
exec 3>&-
rm -f "$work/car-park"
home="$work/unremovable"
mkdir -p "$home" "$disk/ReSend2"
ln -s "$disk/ReSend2" "$home/ReSend"
start_hopper_site_losing_r1 "$home"
pay_r1_with_a_coin
wait_for 10 "the waiting copy" waiting || fail_with_logs "no report waited for its acknowledgement"
kill -9 "$station"
wait "$station" 2>/dev/null
mount --bind "$home/ReSendWait" "$home/ReSendWait" && mount -o remount,bind,ro "$home/ReSendWait" ||
    fail "cannot make ReSendWait read-only"
touch "$home/ReSendWait/probe" 2>/dev/null && fail "ReSendWait is still writable"
echo "the station was killed with R1's report waiting in a folder that now lets nothing go"

start_station "$home"
filed_and_replayed() {
    log_has "$work/sim.log" "car park received: PayInfo2?R1?" && [[ -z "$(ls -A "$disk/ReSend2")" ]]
}
wait_for 90 "the replay" filed_and_replayed || fail_with_logs "the waiting report was never replayed"
heartbeats_passed 4 || fail "the heartbeat did not come round"
# Started again on the same folders: the copy still there is not filed again.
kill "$station" 2>/dev/null
wait "$station" 2>/dev/null
start_station "$home"
heartbeats_passed 4 || fail "the heartbeat did not come round after the restart"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null

received=$(grep -cF "car park received: PayInfo2?R1?" "$work/sim.log")
((received >= 1 && received <= 2)) ||
    fail_with_logs "the report that could not be removed reached the car park $received times"
[[ -n "$(ls -A "$home/ReSendWait")" ]] || fail "the read-only copy went"
[[ -f "$home/ReSendWaitDone" ]] || fail_with_logs "the copy done with is not remembered"
errors | grep -F "cannot be removed" || fail_with_logs "the copy that cannot be removed was not said"
umount "$home/ReSendWait" || fail "cannot unmount ReSendWait"
echo "the report whose waiting copy could not be removed reached the car park $received time(s)"
