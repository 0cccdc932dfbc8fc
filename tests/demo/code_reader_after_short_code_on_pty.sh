#!/usr/bin/env bash
# The real station off-screen with the loopback car park and the serial code reader on a
# pseudo-terminal: a driver's code too short to be one ("AB") is refused and never asked for;
# once the station is back at idle the reader takes the next driver's code, which asks for
# "PayMoney?GOOD1234?1?OK". The reader is not left locked by the refused code.
#   code_reader_after_short_code_on_pty.sh PAYSTATION PAYSTATION_SIM
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/home"
mkdir -p "$home"
# The refused code's message would return to idle after 30 s: the heartbeat's idle reset comes
# first, and it is the one that must free the reader.
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CardReader=21' 'StrMin=4' \
    'showtime=30' >"$home/Client.ini"

# Fees are not answered; the free-space query is not answered either, so that every heartbeat of
# the station shows.
mkfifo "$work/devices"
exec 3<>"$work/devices"
car_park_input="$work/devices" start_car_park "$home" --no-fee --space-unanswered
start_station "$home"
WAIT_CHECK=alive
alive() { kill -0 "$station" 2>/dev/null || fail "the station died"; }

# At idle: two whole heartbeats after the start.
heartbeats_passed 2 || fail "the station's heartbeat did not come round after the start"
echo 'code AB' >&3
# The heartbeat's idle reset comes at its second tick after the code's Enter: three whole
# heartbeats have surely seen it, and the message's own 30 s are not over yet.
heartbeats_passed 3 || fail "the station's heartbeat did not come round after the short code"
echo 'code GOOD1234' >&3
wait_for 10 "the good code's query" log_has "$work/sim.log" "car park received: PayMoney?GOOD1234?1?OK" ||
    fail_with_logs "the code reader's GOOD1234 after a short code did not ask for PayMoney?GOOD1234?1?OK"
echo "code reader: GOOD1234 after the short AB asked for PayMoney?GOOD1234?1?OK"
[[ $(log_count "$work/sim.log" "car park received: PayMoney?") == 1 ]] ||
    fail "the short code AB was asked for"
echo "the short code AB was never asked for"
