#!/usr/bin/env bash
# The real station's listening socket with SockPort2=3525: it listens on 3525 from the start-up
# until its heartbeat's first tick, then on the fixed 3520, where a peer connects and goes, and
# where it listens again after that. Off-screen; the loopback car park on 3515 leaves the free-space query unanswered, so that
# each heartbeat shows in its log.
#   listener_port_on_real_station.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when ss is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

if ! command -v ss >/dev/null; then
    echo "skipped: ss is not installed (scripts/install-packages.sh installs it)"
    exit 77
fi

# listens_only PORT OTHER: one look at the machine's listening sockets shows PORT and not OTHER.
listens_only() {
    local now
    now=$(ss -Hltn) || return 1
    grep -qE ":$1\b" <<<"$now" && ! grep -qE ":$2\b" <<<"$now"
}
station_alive() { kill -0 "$station" 2>/dev/null || fail "the station ended"; }

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'SockPort2=3525' \
    >"$home/Client.ini"
start_car_park "$home" --space-unanswered
start_station "$home"
WAIT_CHECK=station_alive

# Every heartbeat closes the listener and listens again at once: a look that falls between the
# two is taken again.
wait_for 20 "the start-up's listen on 3525" listens_only 3525 3520 ||
    fail "the station did not listen on 3525 alone at the start: $(ss -Hltn)"
echo "at the start the station listens on 3525"
wait_for 20 "the start-up's announcement" log_has "$work/sim.log" "car park received: Space?OK" ||
    fail "the station did not announce itself"
heartbeats_passed 1 || fail "no heartbeat came round"
wait_for 3 "the listener on 3520" listens_only 3520 3525 ||
    fail "after the first heartbeat the station does not listen on 3520 alone: $(ss -Hltn)"
echo "after the first heartbeat it listens on 3520"
# A peer connects on 3520; and the station still listens there heartbeats later, once it has gone.
exec {peer}<>/dev/tcp/127.0.0.1/3520 || fail "no connection to the station on 3520"
printf 'CheckLive?OK' >&"$peer"
exec {peer}>&-
heartbeats_passed 1 || fail "no heartbeat came round after the peer"
wait_for 3 "the listener on 3520 again" listens_only 3520 3525 ||
    fail "after the peer the station does not listen on 3520 alone: $(ss -Hltn)"
log_has "$work/sim.log" "car park received: IsLive" && fail "the station obeyed its listener's peer"
echo "a peer connected on 3520; the station listens there again"
