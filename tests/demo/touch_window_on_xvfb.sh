#!/usr/bin/env bash
# The real station on a virtual display with the touch form in use: the touch keypad screen is a
# window of its own, 512 by 360 pixels, at 512, 360 (7680 and 5401 twips).
#   touch_window_on_xvfb.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

start_display
home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'EnTouchForm=1' >"$home/Client.ini"
start_car_park "$home"
start_station "$home"
touch_window() { xdotool search --all --onlyvisible --pid "$station" --name '觸控鍵盤' 2>/dev/null | head -n1; }
has_touch_window() { [[ -n "$(touch_window)" ]]; }
wait_for 30 "the touch screen's window" has_touch_window || fail "no touch screen window"
geometry=$(xdotool getwindowgeometry "$(touch_window)")
echo "$geometry"
grep -q "Position: 512,360" <<<"$geometry" || fail "the touch screen is not at 512,360"
grep -q "Geometry: 512x360" <<<"$geometry" || fail "the touch screen is not 512 by 360"
windows=$(xdotool search --all --onlyvisible --pid "$station" --name '' 2>/dev/null | sort -u | wc -l)
((windows >= 2)) || fail "the touch screen is not a window of its own ($windows window(s) shown)"
echo "the touch screen is its own window, 512 by 360 at 512,360"
