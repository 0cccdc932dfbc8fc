#!/usr/bin/env bash
# The real station started with what is no file of its own in the place of one it reads at every
# start: RefusedReads a fifo, a link root made to /dev/zero, or a link another user (nobody) made
# to a file only root may read; PayOpen a fifo. Each start reaches its heartbeat without waiting on
# the fifo or growing on the link, says what stood there, and the text of the file only root may
# read is nowhere in its logs.
#   own_files_at_a_start_on_pty.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when not run as root: only root can give a link to another user.
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

if [[ "$(id -u)" != 0 ]]; then
    echo "skipped: the test gives a link to another user: it needs root"
    exit 77
fi

secret="$work/secret"
printf 'root:SECRET-LINE\tx\tcoin\t1\t1\t1\t50\t2026/01/01 00:00:00\r\n' >"$secret"
chmod 600 "$secret"

# start_with CASE SAID: the station on a fresh program folder with CASE in place; it reaches its
# heartbeat, its error log says SAID once, and nothing of the secret file is in its logs.
start_with() {
    local name=$1 said=$2
    home="$work/$name"
    mkdir -p "$home"
    case "$name" in
        RefusedReads-fifo) mkfifo "$home/RefusedReads" ;;
        RefusedReads-zero) ln -s /dev/zero "$home/RefusedReads" ;;
        RefusedReads-nobody)
            ln -s "$secret" "$home/RefusedReads"
            chown -h 65534:65534 "$home/RefusedReads" || fail "cannot give the link to another user"
            ;;
        PayOpen-fifo) mkfifo "$home/PayOpen" ;;
    esac
    rm -f "$work/car-park"
    start_hopper_site_losing_r1 "$home"
    heartbeats_passed 1 || fail_with_logs "$name: the heartbeat did not come round"
    local rss
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$station/status" 2>/dev/null)
    ((${rss:-0} < 1048576)) || fail_with_logs "$name: the station grew to $rss kB"
    # Killed, as a hung station would have to be: nothing here depends on its stop.
    kill -KILL "$station" 2>/dev/null
    kill "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    (($(errors | grep -cF -- "$said") == 1)) || fail_with_logs "$name: \"$said\" not said once"
    if grep -rqaF -e SECRET -e 726F6F74 "$home/Log" "$work/station.log"; then
        fail_with_logs "$name: the file only root may read is in the logs"
    fi
    echo "$name: the station started and said: $said"
}

start_with RefusedReads-fifo "RefusedReads not read back (not a regular file)"
start_with RefusedReads-zero "RefusedReads not read back (a symbolic link)"
start_with RefusedReads-nobody "RefusedReads not read back (a symbolic link)"
start_with PayOpen-fifo "PayOpen unreadable, moved to PayOpen.bad: (not read: not a regular file)"
[[ -L "$work/RefusedReads-nobody/RefusedReads.link" ]] || fail "another user's link not moved aside"
echo "no start waited on a fifo or read through a link"
