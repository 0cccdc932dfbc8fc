#!/usr/bin/env bash
# The real station's logs and a working folder are taken by links while it runs: the day's error
# log becomes a symbolic link to a file outside the program folder, the day's coin log a hard link
# to another, and ReSend a symbolic link to a folder outside that holds a file named like a stored
# report. A payment is then made with its report lost on the link, and the heartbeat replays it.
# The files outside keep their bytes and the folder outside its files; the station's lines are in
# fresh files under the names; each link is moved aside (".link") and said in the error log.
#   logs_through_links_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/links"
outside="$work/outside"
mkdir -p "$home" "$outside/folder"
for f in err.log coin.log folder/20260101000000000_X9.txt; do
    printf 'the site own file\r\n' >"$outside/$f"
done
start_hopper_site_losing_r1 "$home"

day=$(date +%y%m%d)
coin_log="$home/PayLog/$(date +%Y)_$((10#$(date +%m)))_$((10#$(date +%d))).Log"
err_log="$home/Log/Err$day.LOG"
rm -f "$err_log" "$coin_log"
ln -s "$outside/err.log" "$err_log"
ln "$outside/coin.log" "$coin_log"
rm -rf "$home/ReSend"
ln -s "$outside/folder" "$home/ReSend"
# Another user's link (a link root made would be the site's own, followed).
chown -h 65534:65534 "$home/ReSend" || fail "cannot give the link to another user"

pay_r1_with_a_coin
# Unanswered, the report is filed for the replay, which sends it again.
replayed() { (($(grep -cF "car park received: PayInfo?R1?" "$work/sim.log") >= 2)); }
wait_for 60 "the replay" replayed ||
    fail_with_logs "the filed report was never replayed"
heartbeats_passed 1 || fail "the heartbeat did not come round"
kill "$station" "$sim" 2>/dev/null
wait "$station" "$sim" 2>/dev/null

for f in err.log coin.log folder/20260101000000000_X9.txt; do
    [[ "$(cat "$outside/$f")" == "the site own file"$'\r' ]] || fail_with_logs "$f outside was written"
done
[[ "$(ls -A "$outside/folder")" == "20260101000000000_X9.txt" ]] ||
    fail_with_logs "the folder outside was written or emptied: $(ls -A "$outside/folder")"
[[ -f "$err_log" && ! -L "$err_log" ]] || fail_with_logs "no fresh error log"
[[ -f "$coin_log" && "$(stat -c %h "$coin_log")" == 1 ]] || fail_with_logs "no fresh coin log"
[[ -d "$home/ReSend" && ! -L "$home/ReSend" ]] || fail_with_logs "no fresh ReSend"
[[ -L "$err_log.link" && -f "$coin_log.link" && -L "$home/ReSend.link" ]] ||
    fail_with_logs "a link was not moved aside"
iconv -f BIG5 -t UTF-8 "$coin_log" | grep -qF "R1" || fail_with_logs "the coin line is not in the coin log"
errors=$(iconv -f BIG5 -t UTF-8 "$err_log")
(($(grep -cF "moved aside to" <<<"$errors") == 3)) || fail_with_logs "the three links were not said"
grep -F "OwnFile" <<<"$errors"
echo "nothing was written through a link; the lines are in fresh files"
