#!/usr/bin/env bash
# The real station on a virtual display, a touch-screen site with an e-invoice printer, driven
# as a finger would: the code touched on the touch screen's keys, a 50-dollar coin, and on the
# e-invoice panel that comes up after the payment the amount and the running countdown are on
# the screen; in service mode (F12) a double-click on the carrier caption fills in the sample
# mobile barcode, and a touch on the donate key sends the donation with that carrier to the car
# park once: "Add_EInvoice?1?...?3J0002?/AB12CD3?1?N?OK".
#   einvoice_by_touch_on_xvfb.sh PAYSTATION PAYSTATION_SIM
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

if ! command -v convert >/dev/null; then
    echo "skipped: ImageMagick is not installed (scripts/install-packages.sh installs it)"
    exit 77
fi
start_display
home="$work/home"
mkdir -p "$home"
printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1' \
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'EnTouchForm=1' \
    'OpenPrinter=1' 'PrintMode=0' 'EInvoiceCom=4' 'PrinterCom=0' 'SetBillTime=60' 'CoinTime=60' \
    >"$home/Client.ini"
start_car_park "$home" --fee 30 --space-unanswered
"$station_bin" --home "$home" --screenshot "$work/screen.png" --screenshot-after 2 \
    >"$work/station.log" 2>&1 &
station=$!
pids+=("$station")
echo "the station started (pid $station)"

shots() { log_count "$work/station.log" "screenshot saved"; }
shots_above() { (($(shots) > $1)); }
# shot NAME: the whole screen now, kept as $work/NAME.png.
shot() {
    local before
    before=$(shots)
    kill -USR1 "$station"
    wait_for 10 "a screenshot" shots_above "$before" || fail "no screenshot"
    cp "$work/screen.png" "$work/$1.png"
}
# region FILE W H X Y: the pixels of a part of a screenshot, as a checksum.
region() { convert "$1" -crop "$2x$3+$4+$5" +repage -depth 8 rgb:- | md5sum; }
# inked FILE W H X Y: the part holds dark text (some pixels darker than mid grey).
inked() {
    local mean
    mean=$(convert "$1" -crop "$2x$3+$4+$5" +repage -colorspace gray -threshold 50% \
        -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m < 0.97) }'
}

wait_for 30 "the station to start" shots_above 0 || fail "the station did not start"
touch_window() { xdotool search --all --onlyvisible --pid "$station" --name '觸控鍵盤' 2>/dev/null | head -n1; }
has_touch_window() { [[ -n "$(touch_window)" ]]; }
wait_for 30 "the touch screen's window" has_touch_window || fail "no touch screen window"
touch_code "$work/sim.log" "car park received: PayMoney?1234?1?OK" ||
    fail "the car park did not receive PayMoney?1234?1?OK"
wait_for 20 "the payment to open" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
    fail "no payment opened"
echo "driver: drops one 50-dollar coin"
kill -USR1 "$sim"
wait_for 30 "the payment's acknowledgement" log_has "$work/sim.log" "car park sends: RePayInfo?" ||
    fail "the payment was not acknowledged"

# The panel lies over the whole screen, the main screen's dark title bar too (its corner at 5,5
# turns light): the amount at 214,100 (220 by 60), the countdown at 644,100 (120 by 60), the
# carrier at 470,292 (520 by 56). Screenshots are taken until the panel is up, then until its
# countdown has moved on.
panel_shown() {
    shot panel1
    local mean
    mean=$(convert "$work/panel1.png" -crop 30x30+5+5 +repage -colorspace gray -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m > 0.8) }'
}
wait_for 20 "the e-invoice panel" panel_shown || fail "no e-invoice panel over the screen"
inked "$work/panel1.png" 220 60 214 100 || fail "no amount on the e-invoice panel"
inked "$work/panel1.png" 120 60 644 100 || fail "no countdown on the e-invoice panel"
countdown_moved() {
    shot panel2
    [[ "$(region "$work/panel1.png" 120 60 644 100)" != "$(region "$work/panel2.png" 120 60 644 100)" ]]
}
wait_for 10 "the countdown to move on" countdown_moved || fail "the countdown does not run"
[[ "$(region "$work/panel1.png" 220 60 214 100)" == "$(region "$work/panel2.png" 220 60 214 100)" ]] ||
    fail "the amount changed"
inked "$work/panel2.png" 520 56 470 292 && fail "a carrier before any was read"
echo "the e-invoice panel shows the amount and the running countdown"

# Service mode, then the carrier caption double-clicked where it is drawn (40,292, 420 by 56).
xdotool key F12
sleep 0.5
xdotool mousemove 250 320 click --repeat 2 --delay 80 1
carrier_shown() {
    shot carrier
    inked "$work/carrier.png" 520 56 470 292
}
wait_for 10 "the sample carrier" carrier_shown || fail "no sample carrier after the double-click"
echo "the double-click filled in the sample carrier"

# The donate key: the question panel at 40,370, the key at 20,20 in it, 620 by 150.
donated() { log_has "$work/sim.log" "car park received: Add_EInvoice?"; }
echo "driver: touches the donate key"
xdotool mousemove 370 465 click 1
wait_for 15 "the donation" donated || fail "no donation reached the car park"
# A second donation would show by the end of a whole heartbeat after the first.
heartbeats_passed || fail "the station's heartbeat did not come round after the donation"
[[ $(log_count "$work/sim.log" "car park received: Add_EInvoice?") == 1 ]] ||
    fail "the donation reached the car park more than once"
grep -F "car park received: Add_EInvoice?1?" "$work/sim.log" | grep -qF "?3J0002?/AB12CD3?1?N?OK" ||
    fail "the donation does not carry the sample carrier: $(grep -F Add_EInvoice "$work/sim.log")"
echo "the car park got the donation once: $(grep -F 'received: Add_EInvoice' "$work/sim.log")"
