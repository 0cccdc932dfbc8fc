#!/usr/bin/env bash
# The real station on a virtual display: 1, 2, 3, 4 and Enter typed into its window with xdotool
# (real key presses through the keyboard hook) reach the loopback car park as
# "PayMoney?1234?1?OK".
#   typed_code_on_xvfb.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

start_display
home="$work/home"
mkdir -p "$home"
printf '[Server]\r\nIP=127.0.0.1\r\n[Client]\r\nMachineID=1\r\n' >"$home/Client.ini"
start_car_park "$home"
start_station "$home"
type_code "$station" "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
    fail "the car park did not receive PayMoney?1234?1?OK"
echo "the car park received: PayMoney?1234?1?OK"
