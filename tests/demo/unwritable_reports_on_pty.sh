#!/usr/bin/env bash
# The real station whose ReSend, ReSendWait and Log folders are made read-only during a payment
# (read-only bind mounts in a mount namespace of the test's own, so that root cannot write them
# either), with a car park that loses the payment's live reports on the link: the report, which
# the station cannot file, is kept in memory and reaches the car park from there once its minute
# is over, while the folders are still read-only; the station says once on its console what it
# cannot write, and PayOpen does not outlive the payment.
#   unwritable_reports_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
if [[ -z "${PS_OWN_MOUNTS:-}" ]]; then
    if [[ "$(id -u)" != 0 ]] || ! unshare -m --propagation private true 2>/dev/null; then
        echo "skipped: needs root and a mount namespace for read-only folders"
        exit 77
    fi
    PS_OWN_MOUNTS=1 exec unshare -m --propagation private -- "$0" "$@"
fi
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

code=U1
home="$work/unwritable"
# The read-only mounts go before the work folder is removed, whatever the outcome.
trap 'status=$?; for f in ReSend ReSendWait Log; do umount "$home/$f" 2>/dev/null; done; (exit $status); finish' EXIT
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
    'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$home/Client.ini"
start_car_park "$home" --open-payment "$code" --space-unanswered --lose-report "$code"
start_station "$home"
wait_for 20 "the payment to open" log_has "$work/sim.log" \
    "coin acceptor (50 dollars): switched on" || fail "the payment did not open"
for folder in ReSend ReSendWait Log; do
    mkdir -p "$home/$folder"
    mount --bind "$home/$folder" "$home/$folder" && mount -o remount,bind,ro "$home/$folder" ||
        fail "cannot make $folder read-only"
done
touch "$home/ReSend/probe" 2>/dev/null && fail "ReSend is still writable"
kill -USR1 "$sim"
wait_for 20 "the payment's report" log_has "$work/sim.log" "car park lost on the link: the report of $code" ||
    fail "the payment was not reported"
wait_for 100 "the report from memory" log_has "$work/sim.log" "car park received: PayInfo2?$code?" ||
    fail "the report the station could not file never reached the car park"
heartbeats_passed 2 || fail "the station's heartbeat did not come round"
kill -0 "$station" 2>/dev/null || fail "the station died"
said=$(grep -cF "ReSend cannot be written" "$work/station.log")
((said == 1)) || fail "the station said $said times that ReSend cannot be written"
replayed=$(grep -cF "car park received: PayInfo2?$code?" "$work/sim.log")
((replayed == 1)) || fail "the report reached the car park from memory $replayed times"
[[ -s "$home/PayOpen" ]] && fail "PayOpen left behind"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null
for folder in ReSend ReSendWait Log; do umount "$home/$folder" || fail "cannot unmount $folder"; done
shopt -s nullglob
left=("$home"/ReSend/*.txt "$home"/ReSendWait/*.txt)
((${#left[@]} == 0)) || fail "reports left behind: ${left[*]}"
grep -F "cannot be written" "$work/station.log"
echo "the report the station could not file reached the car park once, from memory"
