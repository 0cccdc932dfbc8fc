#!/usr/bin/env bash
# The real station, run as root, in program folders every user may write (loopback car park, the
# 50-dollar acceptor, the change hoppers and the iPass reader on pseudo-terminals), with
# EnPayRecord=1. Another user (nobody) put the payment recorder StartSR.vbs, the iPass sign-on
# program IPassAuthTool names, WebLink.txt (naming a root-only page outside the folder), the link
# PayVideo (to a folder of root's outside holding Video/stop.txt) and Platform.ini there: none is
# run, read or changed, and each is said in the error log. The site's own (root's, and the program
# folder owner's) still run and are read: the recorder starts at the fee, the sign-on completes,
# the page is opened, the marker goes.
#   programs_of_the_site_on_pty.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when not run as root or strace is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2

if [[ "$(id -u)" != 0 ]] || ! command -v strace >/dev/null; then
    echo "skipped: the test gives files to other users and traces the station: it needs root and strace"
    exit 77
fi

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen
chmod 755 "$work"
auth_sim="$(dirname "$sim_bin")/ipass-auth-sim"
[[ -x "$auth_sim" ]] || fail "no ipass-auth-sim beside $sim_bin"

nobody=65534
owner=1000

# site WHO: a program folder every user may write, with the recorder, the sign-on program, the
# page and the recordings' folder put there by WHO ("nobody", "nobody-ini": nobody's link PayVideo
# and nobody's Platform.ini, "root", "owner": the program folder's owner's).
site() {
    local who=$1
    home="$work/$who"
    outside="$work/outside-$who"
    mkdir -p "$home" "$outside/video/Video"
    chmod 777 "$home"
    printf 'root own marker' >"$outside/video/Video/stop.txt"
    printf '<html>root only</html>' >"$outside/secret.htm"
    chmod 600 "$outside/secret.htm"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'IPassCom=23' \
        'CoinTime=60' 'EnPayRecord=1' >"$home/Client.ini"
    echo "0123456789ABCDEF" >"$home/IPassSignOn.key"
    printf '#!/bin/sh\necho "$1" >>"%s"\n' "$work/recorded-$who" >"$home/StartSR.vbs"
    chmod 755 "$home/StartSR.vbs"
    cp "$auth_sim" "$home/auth-tool"
    printf '%s\r\n' "$outside/secret.htm" >"$home/WebLink.txt"
    ln -s "$outside/video" "$home/PayVideo"
    case $who in
        nobody) chown -h "$nobody:$nobody" "$home/StartSR.vbs" "$home/auth-tool" "$home/WebLink.txt" ;;
        nobody-ini) chown -h "$nobody:$nobody" "$home/PayVideo" ;;
        owner) chown -h "$owner:$owner" "$home" "$home/StartSR.vbs" "$home/auth-tool" \
            "$home/WebLink.txt" "$home/PayVideo" ;;
    esac
    mkfifo "$work/control-$who"
    exec 3<>"$work/control-$who"
    car_park_input="$work/control-$who"
    start_car_park "$home" --space-unanswered
    # The car park wrote Platform.ini (root's) for its pseudo-terminals: it names the sign-on
    # program put in the folder.
    sed -i "s|^IPassAuthTool=.*|IPassAuthTool=$home/auth-tool|" "$home/Platform.ini"
    grep -q '^IPassAuthTool=' "$home/Platform.ini" ||
        printf '[Libraries]\nIPassAuthTool=%s\n' "$home/auth-tool" >>"$home/Platform.ini"
    [[ $who == nobody-ini ]] && chown "$nobody:$nobody" "$home/Platform.ini"
    rm -f "$work/station.log"
    strace -f -qq -e trace=open,openat,openat2,execve,execveat -o "$work/trace-$who" \
        "$station_bin" --home "$home" >"$work/station.log" 2>&1 &
    tracer=$!
    pids+=("$tracer")
    # The station itself, under its tracer: a stop is asked of it, not of the tracer.
    traced() { station=$(pgrep -P "$tracer" | head -n 1) && [[ -n $station ]]; }
    wait_for 10 "the traced station" traced || fail "the station did not start under strace"
    pids+=("$station")
    echo "the station started for $who (pid $station)"
}

stop_site() {
    kill "$station" 2>/dev/null
    # A stop finishes the payment under way first (at most 20 s).
    wait_for 40 "the station to stop" stopped || fail_with_logs "the station did not stop"
    wait "$tracer" 2>/dev/null
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    exec 3>&-
}

said() { errors | grep -F "$1" | grep -qF " not used ($2"; }
signed_on() { log_has "$work/sim.log" "iPass reader received: 00040101"; }
stop_marker_kept() { [[ "$(cat "$outside/video/Video/stop.txt" 2>/dev/null)" == "root own marker" ]]; }
video_untouched() { [[ "$(cd "$outside/video" && find . | sort | tr '\n' ' ')" == ". ./Video ./Video/stop.txt " ]]; }
fee() {
    heartbeats_passed 1 || fail_with_logs "the heartbeat did not come round"
    echo "server StartPay?K$1?61?停車費?130?0?1?0?0?2026/01/01 07:00:00?OK" >&3
}

# Another user's recorder, sign-on program and WebLink.txt.
site nobody
wait_for 30 "the sign-on to give up" said "auth-tool" "a file of another user (uid $nobody)" ||
    fail_with_logs "nobody's sign-on program was not said"
fee 1
wait_for 15 "the recorder refused" said "StartSR.vbs" "a file of another user (uid $nobody)" ||
    fail_with_logs "nobody's recorder was not said"
wait_for 10 "the coin acceptor on" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
    fail_with_logs "the payment did not go on without its recording"
said "WebLink.txt" "a file of another user (uid $nobody)" || fail_with_logs "nobody's WebLink.txt was not said"
stop_site
[[ -e "$work/recorded-nobody" ]] && fail_with_logs "nobody's recorder ran"
signed_on && fail_with_logs "nobody's sign-on program made the code"
[[ -e "$home/Auth.cod" ]] && fail_with_logs "nobody's sign-on program ran"
grep -F 'secret.htm' "$work/trace-nobody" && fail_with_logs "the page nobody's WebLink.txt names was opened"
grep -E 'exec.*(StartSR|auth-tool)' "$work/trace-nobody" && fail_with_logs "nobody's program was run"
echo "nobody's recorder, sign-on program and WebLink.txt: nothing run or read, each said"

# Another user's link PayVideo, and another user's Platform.ini.
site nobody-ini
wait_for 30 "the start" log_has "$work/station.log" "Platform.ini" ||
    fail_with_logs "nobody's Platform.ini was not said"
fee 2
wait_for 15 "the recordings' folder refused" said "PayVideo" "another user's symbolic link" ||
    fail_with_logs "nobody's link PayVideo was not said"
grep -qF "cannot be read (a file of another user (uid $nobody))" "$work/station.log" ||
    fail_with_logs "nobody's Platform.ini was read"
stop_site
stop_marker_kept || fail_with_logs "root's Video/stop.txt was removed through nobody's link"
video_untouched || fail_with_logs "something was made through nobody's link: $(find "$outside/video")"
[[ -e "$work/recorded-nobody-ini" ]] && fail_with_logs "the recorder ran without its folder"
echo "nobody's link PayVideo and Platform.ini: nothing changed or read, each said"

# The site's own: root's, then the program folder owner's.
for who in root owner; do
    site "$who"
    wait_for 30 "the iPass sign-on" signed_on || fail_with_logs "$who's sign-on program did not run"
    fee 3
    wait_for 15 "the recorder" test -s "$work/recorded-$who" || fail_with_logs "$who's recorder did not run"
    [[ "$(cat "$work/recorded-$who")" == K3 ]] || fail_with_logs "the recorder was not given the pay code"
    [[ -e "$outside/video/Video/stop.txt" ]] && fail_with_logs "the stop marker was not removed through $who's link"
    grep -qF 'secret.htm' "$work/trace-$who" || fail_with_logs "the page $who's WebLink.txt names was not opened"
    errors | grep -F "only root, this station's user" && fail_with_logs "the site's own was refused"
    stop_site
    echo "$who's own: the recorder ran, the sign-on completed, the page was opened, the marker went"
done
echo "programs and places run and followed only on the site's word"
