#!/usr/bin/env bash
# The real station on a virtual display, the operator at its settings screen: the password and the
# numeric pad's plus typed with xdotool open "Tevrak端參數設定"; the CF7000 coin machine ticked
# from the keyboard and saved shows "儲存成功", Client.ini (Big5, CR LF) then holds UseRP420U=0 (the
# two receipt printers exclude each other), EnCF7000=1 and QRCode_Com as before, and the car
# park's "CheckLive" is answered "IsLive?0?0?0?1?OK"; "離  開" closes the screen and the password
# opens it once more, on its first of seven pages with the saved tick shown; "關閉程式" ends the
# station.
#   settings_screen_on_xvfb.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

start_display
home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'UseRP420U=1' 'UseWP530=1' \
    'CF7000Com=5' 'QRCode_Com=3' >"$home/Client.ini"
car_park_input="$work/devices"
mkfifo "$car_park_input"
exec 3<>"$car_park_input"
start_car_park "$home"
start_station "$home"

settings_window() {
    xdotool search --all --onlyvisible --pid "$station" --name 'Tevrak端參數設定' 2>/dev/null |
        head -n1
}
has_settings_window() { [[ -n "$(settings_window)" ]]; }
# open_settings: the password and the numeric pad's plus, typed into the station's window.
open_settings() {
    local attempt
    for attempt in 1 2 3; do
        focus_station "$station" || return 1
        echo "driver: types the password and the numeric pad's plus$( ((attempt > 1)) && echo ' again')"
        xdotool key --delay 50 8 4 9 7 KP_Add
        wait_for 5 "the settings screen" has_settings_window && return 0
    done
    return 1
}
# holds_keyboard WINDOW: the window has had the keyboard for the last second, every time it was
# looked at (the time is measured, not the looks counted: on a loaded machine each look takes
# longer). The settings screen takes it when it opens and again half a second later, when it is
# made topmost and mapped once more; keys typed in between would be lost.
held_since=
holds_keyboard() {
    if [[ "$(xdotool getwindowfocus 2>/dev/null)" != "$1" ]]; then
        held_since=
        return 1
    fi
    [[ -n "$held_since" ]] || held_since=$(date +%s%N)
    (($(date +%s%N) - held_since >= 1000000000))
}
# keyboard_holder: the window that has the keyboard now, with its name.
keyboard_holder() {
    local now
    now=$(xdotool getwindowfocus 2>/dev/null)
    echo "$now ($(xdotool getwindowname "$now" 2>/dev/null))"
}
# press WINDOW KEYS...: the keys typed into the window once it holds the keyboard, which the
# station gives its settings screen and the screen's message boxes itself. The screen's controls
# are reached through the window's own focus chain (Tab, Shift+Tab, the tab pages with Ctrl+Tab),
# which holds whatever fonts the display draws with.
press() {
    local window=$1
    shift
    held_since=
    wait_for 15 "the keyboard on $window" holds_keyboard "$window" ||
        fail "the window $window ($(xdotool getwindowname "$window" 2>/dev/null)) did not get the keyboard; $(keyboard_holder) has it"
    xdotool key --delay 150 "$@"
}
message_box() {
    xdotool search --all --onlyvisible --pid "$station" --name "^$1\$" 2>/dev/null | head -n1
}
has_message_box() { [[ -n "$(message_box "$1")" ]]; }
client_ini_has() { grep -qF -- "$1"$'\r' "$home/Client.ini"; }

open_settings || fail "the password and the numeric pad's plus did not open the settings screen"
echo "the settings screen opened: Tevrak端參數設定"
# The focus starts on the tab bar: four pages on is the coin machines' page, where the CF7000's
# tick is the fifth stop; back to the tab bar, and the last but one stop is "儲  存".
press "$(settings_window)" ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab Tab Tab Tab Tab Tab space \
    shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
wait_for 10 "the box 儲存成功" has_message_box "儲存成功" || fail "the save did not say 儲存成功"
echo "the save said 儲存成功"
# The file in the station's code page with its line ends: the two receipt printers exclude each
# other, so what the screen showed (only "WP-530" ticked) is what was saved.
for line in UseRP420U=0 UseWP530=1 EnCF7000=1 CF7000Com=5 QRCode_Com=3; do
    client_ini_has "$line" || fail "Client.ini does not hold $line (CR LF)"
done
echo "Client.ini holds UseRP420U=0, UseWP530=1, EnCF7000=1, CF7000Com=5 and QRCode_Com=3"
press "$(message_box "儲存成功")" Return
wait_for 5 "the box 儲存成功 to close" eval '! has_message_box 儲存成功' ||
    fail "the box 儲存成功 did not close"

# The running station took the save at once: the car park's CheckLive is answered with the
# CF7000's fields.
echo 'server CheckLive?OK' >&3
wait_for 10 "the answer to CheckLive" log_has "$work/sim.log" \
    "car park received: IsLive?0?0?0?1?OK" || fail "CheckLive was not answered IsLive?0?0?0?1?OK"
echo "CheckLive was answered IsLive?0?0?0?1?OK"

# "離  開" is the stop after "儲  存".
press "$(settings_window)" Tab space
wait_for 10 "the settings screen to close" eval '! has_settings_window' ||
    fail "離  開 did not close the settings screen"
echo "離  開 closed the settings screen"

# The keypad is the station's again: the password opens the screen once more.
open_settings || fail "the password and the numeric pad's plus did not open the screen again"
echo "the settings screen opened again"
# It starts afresh on its first page with the saved tick shown. Seven pages on (the pages go
# round) and four more is the coin machines' page again; the CF7000's tick, shown ticked, is
# taken off and saved. Had the screen shown it unticked, or had it another number of pages, the
# file would still say EnCF7000=1.
press "$(settings_window)" ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab \
    ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab Tab Tab Tab Tab Tab space \
    shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
wait_for 10 "the second box 儲存成功" has_message_box "儲存成功" ||
    fail "the second save did not say 儲存成功"
client_ini_has EnCF7000=0 ||
    fail "the reopened screen did not show the saved tick on its fifth of seven pages ($(grep -a EnCF7000 "$home/Client.ini"))"
echo "the reopened screen showed the saved tick on the fifth of its seven pages; taken off, Client.ini holds EnCF7000=0"
press "$(message_box "儲存成功")" Return
wait_for 5 "the box 儲存成功 to close" eval '! has_message_box 儲存成功' ||
    fail "the second box 儲存成功 did not close"

# "關閉程式" is the stop before "儲  存": the station ends at its next housekeeping tick.
station_ended() { [[ ! -e /proc/$station/stat || "$(cut -d' ' -f3 "/proc/$station/stat")" == Z ]]; }
press "$(settings_window)" shift+Tab space
wait_for 10 "the station to end" station_ended || fail "關閉程式 did not end the station"
wait "$station"
echo "關閉程式 ended the station (exit status $?)"
