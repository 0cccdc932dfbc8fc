#!/usr/bin/env bash
# The station's console on a bare machine (no display, no Qt platform, no XDG_RUNTIME_DIR named)
# says the station's own lines only: --help prints its help alone with status 0; a start and a
# stop by TERM print no Qt warning, and the stop says "stopping" with no signal number.
#   quiet_console.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

# The temporary folder is the work folder's, so that the runtime folder the station names is
# made there.
mkdir -p "$work/tmp"
bare=(env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work/tmp")
qt_noise='QStandardPaths|qt\.qpa|Qt platform plugin|XDG_RUNTIME_DIR'

"${bare[@]}" "$station_bin" --help >"$work/help.out" 2>"$work/help.err"
status=$?
((status == 0)) || fail "--help ended with status $status: $(cat "$work/help.out" "$work/help.err")"
[[ -s "$work/help.err" ]] && fail "--help wrote more than its help: $(cat "$work/help.err")"
head -n 1 "$work/help.out" | grep -q "^Usage: $station_bin \[options\]" ||
    fail "--help printed no usage of the program: $(cat "$work/help.out")"
grep -qF -- '--home <DIR>' "$work/help.out" || fail "--help lacks --home: $(cat "$work/help.out")"
grep -qE "$qt_noise" "$work/help.out" && fail "--help printed Qt's lines: $(cat "$work/help.out")"
echo "--help prints its help alone"

home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' >"$home/Client.ini"
start_car_park "$home"
"${bare[@]}" "$station_bin" --home "$home" >"$work/station.log" 2>&1 &
station=$!
pids+=("$station")
station_alive() { kill -0 "$station" 2>/dev/null || fail "the station ended"; }
WAIT_CHECK=station_alive
wait_for 40 "the station at idle" log_has "$work/station.log" "back at idle:" ||
    fail "the station did not come to idle"
WAIT_CHECK=
kill -TERM "$station"
wait "$station"
status=$?
((status == 0)) || fail "the station ended with status $status after TERM"
grep -qx 'stopping' "$work/station.log" || fail "the stop did not say \"stopping\""
grep -q 'signal' "$work/station.log" && fail "the stop named a signal"
grep -qE "$qt_noise" "$work/station.log" && fail "the start printed Qt's warnings"
grep -qF 'no display: the station runs off-screen' "$work/station.log" ||
    fail "the start did not say it runs off-screen"
runtime="$work/tmp/runtime-$(id -un)"
[[ "$(stat -c %a "$runtime" 2>/dev/null)" == 700 ]] ||
    fail "no private runtime folder $runtime: $(ls -ld "$runtime" 2>&1)"
echo "the start and the stop print no Qt warning and no signal number"
