#!/usr/bin/env bash
# The demo as a newcomer meets it (scripts/demo.sh, which run.sh runs once it has built):
#  - a program it started that dies is reported at once, with its exit status or signal and its
#    last lines, and the demo ends; an earlier run's output never answers a wait of this one;
#  - Ctrl-C at the fee screen ends it with 130 and nothing left running, quietly (no program
#    taken for dead, no device lost), the station stopped before its devices (its payment
#    reported, its change paid), and its screenshots are of the whole 1440x900 station;
#  - with --once the main road ends at the station's own return to idle, and the stop ends the
#    station before its virtual display.
#   demo_run_test.sh BIN_DIR
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
bin=$1
# shellcheck source=demo_run_lib.sh
source "$(dirname "$0")/demo_run_lib.sh"
demo="$scripts/demo.sh"

# The demo's own options (--once) are given in demo_options.
demo_options=()
# start_demo BIN DIR [ENV ARGUMENTS...]: scripts/demo.sh BIN DIR with the options.
start_demo() { run_demo "$demo" "${@:3}" -- "$1" "$2" "${demo_options[@]}"; }

# Stand-in programs: a car park that dies before it listens, and one that listens beside a
# station that crashes.
fake="$work/fake"
mkdir -p "$fake/dies" "$fake/crashes"
cat >"$fake/dies/paystation-sim" <<'EOF'
#!/usr/bin/env bash
echo "cannot open the pseudo-terminals"
sleep 0.5
exit 3
EOF
cat >"$fake/dies/paystation" <<'EOF'
#!/usr/bin/env bash
touch "$(dirname "$0")/station-started"
sleep 60
EOF
cat >"$fake/crashes/paystation-sim" <<'EOF'
#!/usr/bin/env bash
echo "car park listening on 127.0.0.1:3515"
exec sleep 60
EOF
cat >"$fake/crashes/paystation" <<'EOF'
#!/usr/bin/env bash
echo "the station's last words"
sleep 0.5
kill -SEGV $$
EOF
chmod +x "$fake"/*/*

# reports_death FAKE DIR HOW LAST: the demo with the stand-ins of FAKE (no display needed) ends
# at once with status 1, saying HOW the program ended (a pattern) and showing its LAST line.
reports_death() {
    start_demo "$1" "$2" DISPLAY=:99
    finished_within 10 || fail "the demo did not end when a program died"
    ((demo_status == 1)) || fail "the demo ended with $demo_status, not 1"
    grep -q "$3" "$work/demo.log" || fail "not reported: $3"
    grep -qF "    $4" "$work/demo.log" || fail "the last line \"$4\" is not shown"
    wait_for 5 "the demo's programs to end" none_left || fail "left running: $(left_running)"
    echo "reported: $(grep "$3" "$work/demo.log")"
}

# An earlier run left its lines: the car park's "listening" must not start the station now.
mkdir -p "$work/stale"
echo "car park listening on 127.0.0.1:3515" >"$work/stale/car-park.out"
reports_death "$fake/dies" "$work/stale" \
    "the car park (paystation-sim) (pid [0-9]*) exited with status 3" \
    "cannot open the pseudo-terminals"
[[ ! -e "$fake/dies/station-started" ]] || fail "an earlier run's output started the station"

reports_death "$fake/crashes" "$work/crash" \
    "the station (paystation) (pid [0-9]*) was killed by signal SIGSEGV" "the station's last words"

# The real programs on a virtual display, Ctrl-C once the fee is on the screen: SIGINT to the
# whole process group, as the terminal sends it.
start_demo "$bin" "$work/demo" --unset=DISPLAY
wait_for 120 "the fee screen" log_has "$work/demo.log" "driver: screenshot $work/demo/fee.png" ||
    fail "the demo did not reach the fee screen"
kill -INT -- -"$demo_pid"
stopped_quietly 15 130 "at the fee screen"
# The station stopped before the car park and its devices: the payment the driver's coin paid
# (dropped as the Ctrl-C came) was reported and its change paid, also when that was left to the
# station's stop.
for done in "car park received: PayInfo?1234?" "change hopper (10 dollars) paid 2 coin(s)"; do
    log_has "$work/demo.log" "$done" || fail "the car park was gone before the station's stop: no \"$done\""
done
echo "Ctrl-C at the fee screen stopped the station before its devices and left nothing running, quietly"

# png_size FILE: the width and height of a PNG, from its header.
png_size() {
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
for shot in idle fee; do
    size=$(png_size "$work/demo/$shot.png")
    [[ "$size" == 1440x900 ]] || fail "$shot.png is $size, not the whole 1440x900 station"
done
echo "the screenshots are of the whole 1440x900 station"

# The whole main road with --once: it ends at the station's own return to idle, and the stop
# ends the station before its display (no broken X connection); the notice that its
# pseudo-terminals have no modem lines and no parity is said once, as expected with nothing to do,
# and no setting of theirs is said as not taken.
demo_options=(--once)
start_demo "$bin" "$work/once" --unset=DISPLAY
finished_within 150 || fail "the main road did not end"
((demo_status == 0)) || fail "the main road ended with $demo_status, not 0"
grep -qF "driver: the main road is done." "$work/demo.log" || fail "the main road did not finish"
[[ -f "$work/once/end.png" ]] || fail "no end.png"
grep -q "^back at idle: .*請輸入您要繳費的代碼" "$work/demo.log" ||
    fail "the station did not say it is back at idle with the idle prompt"
! grep -qF "X11 connection broke" "$work/demo.log" || fail "the display was stopped before the station"
n=$(grep -c "has no modem lines" "$work/demo.log")
((n == 1)) || fail "the pseudo-terminals' modem-line notice was said $n times, not once"
grep -q "a pseudo-terminal, .*nothing needs doing" "$work/demo.log" ||
    fail "the pseudo-terminals' notice does not say that nothing needs doing"
! grep -E "(parity [A-Z]|data bits|stop bits) not taken" "$work/demo.log" ||
    fail "a setting the pseudo-terminals run by nature is said as not taken"
wait_for 5 "the demo's programs to end" none_left || fail "left running: $(left_running)"
echo "the main road ended at idle, and the stop left nothing running"
