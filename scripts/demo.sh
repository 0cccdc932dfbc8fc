#!/usr/bin/env bash
# The demo of the main road on the built-in demo site, with programs already built (run.sh sets
# up the machine, builds, and runs this):
#   scripts/demo.sh BIN_DIR DEMO_DIR [--einvoice] [--once]
# The simulated car park (BIN_DIR/paystation-sim) runs on 127.0.0.1 with its devices on
# pseudo-terminals beside the station (BIN_DIR/paystation) on the real Qt platform; the program
# folder is DEMO_DIR (made on the first run). With no display the station runs on a virtual
# display (Xvfb) of its screen's size.
# A scripted driver types a code into the station's window, the car park answers with the fee,
# a 50-dollar coin goes in, the hopper pays 20 change, the payment is reported and acknowledged,
# and the station returns to idle; screenshots at idle (idle.png), at the fee (fee.png), once paid
# (paid.png) and back at idle (end.png) are saved in DEMO_DIR. The driver knows the station is at
# idle from the line it prints at each return to idle ("back at idle:" and its message line).
# With --einvoice the site is a touch-screen station with an e-invoice printer: the driver pays
# by touch (the code on the touch screen's keys), the e-invoice panel comes up after the payment,
# the driver stays on it past the station's idle reset and touches its key 否 (no tax number);
# the car park issues a new invoice number (the last one is kept in DEMO_DIR/car-park-invoice.txt
# for the next start) and the invoice is printed (its codes kept as paper-N.png and read back
# with zbarimg, the item text shown as the UTF-8 it is); screenshots at idle (idle.png), of the
# touch screen at the fee (touch.png), of the e-invoice panel (einvoice.png) and after it
# (printed.png).
# Every screenshot is of the whole screen as the driver sees it; screen.png is the station's
# latest one, which the others are copied from.
# On a virtual display the demo says its number; xdotool and other X programs reach the station
# with DISPLAY=:N set to it.
# Both programs keep running afterwards, also when the road did not finish; Ctrl-C stops them.
# With --once both stop when the road is done or has failed. A program that dies is reported at
# once (its exit status or signal and its last lines), and the demo ends.
set -euo pipefail
bin=$1
dir=$2
einvoice=0
once=0
for arg in "${@:3}"; do
    case $arg in
        --einvoice) einvoice=1 ;;
        --once) once=1 ;;
        *) echo "demo: unknown option $arg" >&2; exit 2 ;;
    esac
done
# shellcheck source=demo_lib.sh
source "$(dirname "$0")/demo_lib.sh"

mkdir -p "$dir"
# The demo site: the 50-dollar coin acceptor on COM2, the 10- and 5-dollar change hoppers on COM7
# and COM16 (paystation-sim maps them to its pseudo-terminals in Platform.ini), and the car park's
# free spaces on the screen. Big5 with CR LF like every Client.ini; the station adds every other
# key with its default.
# The e-invoice site adds the touch screen and the e-invoice printer on COM4 (with no receipt
# printer), which asks for the driver's e-invoice choice after each payment.
site=('[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' 'OpenPayCoin=1'
    'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' 'ShowCarInfo=1')
((einvoice)) && site+=('EnTouchForm=1' 'OpenPrinter=1' 'PrintMode=0' 'EInvoiceCom=4' 'PrinterCom=0'
    'SetBillTime=60')
if ! grep -q '^CoinCom2=2' "$dir/Client.ini" 2>/dev/null ||
    ! grep -q '^ShowCarInfo=1' "$dir/Client.ini" ||
    ((einvoice != $(grep -c '^EInvoiceCom=4' "$dir/Client.ini"))); then
    printf '%s\r\n' "${site[@]}" >"$dir/Client.ini"
fi
# Fresh output files: a line of an earlier run must never answer a wait of this one.
for f in idle fee paid end screen touch einvoice printed donated; do
    rm -f "$dir/$f.png"
done
rm -f "$dir"/paper-*.png
rm -f "$dir/car-park.out" "$dir/station.out" "$dir/xvfb.log"

# The programs started, what each is called, and where its output goes.
names=()
pids=()
outputs=()
started() {
    names+=("$1")
    pids+=("$2")
    outputs+=("$3")
}

# stop: each program ended before what it runs on, the last started first: the station, then the
# car park with its devices, the virtual display last. A station whose display goes first dies of
# it ("The X11 connection broke"); one whose devices go first reports them lost. The programs run
# in sessions of their own, so a Ctrl-C reaches only the demo, which stops them in this order; a
# second Ctrl-C waits for the stop under way.
stop() {
    trap '' INT TERM
    trap - EXIT
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
# stopped_by SIGNAL STATUS: the demo ends of the signal that stopped it, once its programs have
# stopped, so that a caller (run.sh) stops too instead of going on as after a road that failed.
# Where the signal cannot end it (ignored since its start), it ends with STATUS.
stopped_by() {
    stop
    trap - "$1"
    kill -"$1" $$
    exit "$2"
}
trap 'stopped_by INT 130' INT
trap 'stopped_by TERM 143' TERM
trap stop EXIT

# died INDEX STATUS: says how the program ended and shows its last lines.
died() {
    local i=$1 status=$2 how
    if ((status > 128)); then
        how="was killed by signal SIG$(kill -l $((status - 128)))"
    else
        how="exited with status $status"
    fi
    sleep 0.2  # its last lines are still on their way through tee
    echo "demo: the ${names[i]} (pid ${pids[i]}) $how. Its last lines (${outputs[i]}):" >&2
    tail -n 15 "${outputs[i]}" 2>/dev/null | sed 's/^/    /' >&2
}

# programs_alive: ends the demo when a program it started has died. Checked on every try of
# every wait.
programs_alive() {
    local i status
    for i in "${!pids[@]}"; do
        if ! kill -0 "${pids[i]}" 2>/dev/null; then
            status=0
            wait "${pids[i]}" || status=$?
            died "$i" "$status"
            exit 1
        fi
    done
}
WAIT_CHECK=programs_alive

if [[ -z "${DISPLAY:-}" ]]; then
    start_xvfb "$dir"
    started "virtual display (Xvfb)" "$XVFB_PID" "$dir/xvfb.log"
    echo "No display: the station runs on the virtual display $DISPLAY (1440x900); xdotool reaches it with DISPLAY=$DISPLAY."
fi

# The driver types through X, so the station runs on the X display.
export QT_QPA_PLATFORM=xcb

# Both programs print to the terminal and to DEMO_DIR/*.out, which the driver watches. What
# copies their lines ignores Ctrl-C: it goes on until they have stopped and said their last.
"${own_session[@]}" "$bin/paystation-sim" --home "$dir" > >(trap '' INT; exec tee "$dir/car-park.out") 2>&1 &
sim=$!
started "car park (paystation-sim)" "$sim" "$dir/car-park.out"
wait_for 10 "the car park to listen" log_has "$dir/car-park.out" "car park listening"
"${own_session[@]}" "$bin/paystation" --home "$dir" --screenshot "$dir/screen.png" --screenshot-after 3 \
    > >(trap '' INT; tee "$dir/station.out" | grep --line-buffered -v '^screenshot saved') 2>&1 &
station=$!
started "station (paystation)" "$station" "$dir/station.out"
echo "Demo running (car park pid $sim, station pid $station). Ctrl-C stops both."

screenshot_after() { log_count_above "$dir/station.out" "screenshot saved" "$1"; }

# screenshot_quiet: the station saves its screen to DEMO_DIR/screen.png.
screenshot_quiet() {
    local before
    before=$(log_count "$dir/station.out" "screenshot saved")
    kill -USR1 "$station"
    wait_for 10 "the screenshot" screenshot_after "$before"
}

# screenshot NAME: the station saves its screen, kept as DEMO_DIR/NAME.
screenshot() {
    screenshot_quiet || return 1
    cp "$dir/screen.png" "$dir/$1"
    echo "driver: screenshot $(cd "$dir" && pwd)/$1"
}

# panel_up: a fresh screenshot shows the e-invoice panel over the whole screen (the corner where
# the main screen's title bar is dark is light under the panel).
panel_up() {
    screenshot_quiet || return 1
    local mean
    mean=$(convert "$dir/screen.png" -crop 30x30+5+5 +repage -colorspace gray -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m > 0.8) }'
}
panel_gone() { ! panel_up; }

# idle_after COUNT: the station has said more than COUNT times that it is back at idle (it says
# so on its console at every return to idle, with the idle prompt on its message line).
idle_after() { log_count_above "$dir/station.out" "back at idle:" "$1"; }

# at_idle NAME COUNT WHAT: waits (for WHAT) for the station's next return to idle after COUNT
# earlier ones and keeps its screen as DEMO_DIR/NAME. The line is said as the screen changes; the
# picture is taken a moment later, once the station has drawn it.
at_idle() {
    local name=$1 count=$2 what=$3
    wait_for 120 "$what" idle_after "$count" || return 1
    sleep 1
    screenshot "$name"
}

# up_at_idle: the station is up once its start-up message has given way to the idle prompt
# (the first return to idle, some 10 s after the start), not merely once its window shows.
up_at_idle() {
    echo "driver: waits for the idle screen"
    at_idle idle.png 0 "the idle screen"
}

drive() {
    up_at_idle || return 1
    type_code "$station" "$dir/car-park.out" "car park received: PayMoney?1234?1?OK" || return 1
    local idles
    idles=$(log_count "$dir/station.out" "back at idle:")
    wait_for 20 "the payment to open" \
        log_has "$dir/car-park.out" "coin acceptor (50 dollars): switched on" || return 1
    screenshot fee.png || return 1
    echo "driver: drops one 50-dollar coin"
    kill -USR1 "$sim" || return 1
    wait_for 30 "the change to be reported" \
        log_has "$dir/car-park.out" "car park received: AddCoinLog?" || return 1
    wait_for 30 "the payment's acknowledgement" \
        log_has "$dir/car-park.out" "car park sends: RePayInfo?" || return 1
    screenshot paid.png || return 1
    echo "driver: waits for the station to return to idle"
    at_idle end.png "$idles" "the return to idle" || return 1
    echo "driver: the main road is done."
}
# The e-invoice road: the code typed on the touch screen, the e-invoice panel after the payment,
# where the driver lingers past the station's idle reset, then declines a tax number with its
# key 否 (touched where it is drawn): the car park issues the invoice and the e-invoice printer
# prints it; its codes are read back from the paper (zbarimg).
drive_einvoice() {
    up_at_idle || return 1
    touch_code "$dir/car-park.out" "car park received: PayMoney?1234?1?OK" || return 1
    wait_for 20 "the payment to open" \
        log_has "$dir/car-park.out" "coin acceptor (50 dollars): switched on" || return 1
    screenshot touch.png || return 1
    local idles
    idles=$(log_count "$dir/station.out" "back at idle:")
    echo "driver: drops one 50-dollar coin"
    kill -USR1 "$sim" || return 1
    wait_for 30 "the payment's acknowledgement" \
        log_has "$dir/car-park.out" "car park sends: RePayInfo?" || return 1
    wait_for 20 "the e-invoice panel" panel_up || return 1
    screenshot einvoice.png || return 1
    echo "driver: stays on the panel until the station's idle reset has passed"
    wait_for 60 "the idle reset under the panel" idle_after "$idles" || return 1
    # The key 否: the panel's question at 40,370, the key at 1040,110 in it, 300 by 150.
    echo "driver: touches 否 (no tax number)"
    xdotool mousemove 1230 555 click 1
    wait_for 15 "the invoice request" \
        log_has "$dir/car-park.out" "car park received: Add_EInvoice?" || return 1
    wait_for 20 "the e-invoice panel to close" panel_gone || return 1
    wait_for 20 "the printed invoice" log_has "$dir/car-park.out" "e-invoice printer: printed picture" ||
        return 1
    sleep 1
    screenshot printed.png || return 1
    read_back_invoice || return 1
    echo "driver: the e-invoice road is done."
}

# read_back_invoice: the codes on the printed paper, as a bar-code reader reads them: both QR
# codes and the bar code, each whole. The QR codes are read as the bytes they hold (UTF-8), not
# in the character set zbarimg would guess for them, and the invoice's item text is shown.
read_back_invoice() {
    if ! command -v zbarimg >/dev/null; then
        echo "driver: zbarimg is not installed; the printed paper is not read back"
        return 0
    fi
    local paper codes items qr bar
    for paper in "$dir"/paper-*.png; do
        [[ -f "$paper" ]] || continue
        codes=$(zbarimg --quiet --nodbus -Sqrcode.binary "$paper" 2>/dev/null) || continue
        echo "driver: read back from $(cd "$dir" && pwd)/${paper##*/}:"
        printf '%s\n' "$codes" | sed 's/^/    /'
        # A count a Ctrl-C cut short is no count: never an empty operand.
        qr=$(grep -c '^QR-Code:' <<<"$codes") || true
        bar=$(grep -c '^CODE-39:' <<<"$codes") || true
        if ((${qr:-0} != 2 || ${bar:-0} != 1)); then
            echo "driver: not every code of the invoice was read back (two QR codes and a bar code)" >&2
            return 1
        fi
        # The left QR code's items follow its ten stars and three counts.
        items=$(sed -n 's/^QR-Code:.*:\*\{10\}:[0-9]*:[0-9]*:[0-9]*://p' <<<"$codes")
        echo "driver: the invoice's item text: $items"
        return 0
    done
    echo "driver: no code could be read back from the printed paper" >&2
    return 1
}

road=drive
((einvoice)) && road=drive_einvoice
if ! "$road"; then
    if ((once)); then
        echo "driver: the road did not finish; both programs are stopped now (--once)."
        exit 1
    fi
    echo "driver: the road did not finish; both programs keep running for a look."
fi
((once)) && exit 0
echo "Both programs keep running; Ctrl-C stops them."
echo "xdotool reaches the station on its display: DISPLAY=$DISPLAY xdotool key 8 4 9 7 KP_Add" \
    "opens the settings screen."
# Until Ctrl-C, or until a program dies: that is said at once.
status=0
wait -n -p ended "${pids[@]}" || status=$?
for i in "${!pids[@]}"; do
    if [[ "${pids[i]}" == "${ended:-}" ]]; then
        died "$i" "$status"
        exit 1
    fi
done
