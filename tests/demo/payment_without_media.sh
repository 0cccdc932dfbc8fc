#!/usr/bin/env bash
# The real station on a machine without media: no GStreamer plugins (both plugin paths point at
# an empty folder), no media back end named (the station chooses its own), no audio output.
# With no display at all it comes up off-screen.
# It comes up, takes a whole payment from the loopback car park (a code typed on a virtual
# display, a 50-dollar coin on the pseudo-terminal acceptor, 20 change from the hopper, the
# report acknowledged) and says once that it cannot play its voice prompts, though it asks to
# play one at the fee and again at the acknowledgement.
#   payment_without_media.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

# No media of any kind: no GStreamer plugin can be found, no back end is named, and the sound
# server is one that does not exist.
mkdir -p "$work/no-plugins"
export GST_PLUGIN_SYSTEM_PATH_1_0="$work/no-plugins" GST_PLUGIN_PATH_1_0="$work/no-plugins"
export GST_PLUGIN_SYSTEM_PATH="$work/no-plugins" GST_PLUGIN_PATH="$work/no-plugins"
unset QT_MEDIA_BACKEND
export PULSE_SERVER="unix:$work/no-sound-server"

# No display at all and no window system named: the station comes up off-screen instead of
# ending at start, and keeps running: a whole heartbeat of it reaches a car park.
mkdir -p "$work/no-display"
start_car_park "$work/no-display" --space-unanswered
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$station_bin" --home "$work/no-display" \
    >"$work/no-display.log" 2>&1 &
bare=$!
pids+=("$bare")
wait_for 20 "the station without a display" \
    log_has "$work/no-display.log" "no display: the station runs off-screen" ||
    fail "the station without a display: $(tail -n 5 "$work/no-display.log")"
heartbeats_passed || fail "the station without a display: no heartbeat came round"
kill -0 "$bare" 2>/dev/null || fail "the station without a display ended: $(tail -n 5 "$work/no-display.log")"
kill "$bare" "$sim"
wait "$bare" "$sim"
echo "the station came up without a display"

start_display

# The demo site with voice prompts on, and the voice files the payment asks for (never played).
home="$work/home"
mkdir -p "$home/Voice"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1' \
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'EnVoice=1' >"$home/Client.ini"
for voice in 11 13 15; do printf 'ID3' >"$home/Voice/$voice.mp3"; done

start_car_park "$home" --space-unanswered
start_station "$home"
type_code "$station" "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
    fail "the car park did not receive PayMoney?1234?1?OK"
wait_for 20 "the payment to open" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
    fail "the payment did not open"
kill -USR1 "$sim"
wait_for 30 "the payment report" log_has "$work/sim.log" "car park received: PayInfo?" ||
    fail "the payment was not reported"
wait_for 30 "the change" log_has "$work/sim.log" "change hopper (10 dollars) paid 2 coin(s)" ||
    fail "the change was not paid"
wait_for 10 "the acknowledgement" log_has "$work/sim.log" "car park sends: RePayInfo?" ||
    fail "the payment was not acknowledged"
# The acknowledgement's voice prompt is asked for after the acknowledgement arrives: surely by
# the end of a whole heartbeat after it.
heartbeats_passed || fail "the station's heartbeat did not come round after the acknowledgement"
kill -0 "$station" 2>/dev/null || fail "the station died"

said=$(log_count "$work/station.log" "media unavailable")
((said == 1)) || fail "\"media unavailable\" said $said times, not once"
grep -F "media unavailable" "$work/station.log"
echo "the station took the payment without media"
