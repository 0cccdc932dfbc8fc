#!/usr/bin/env bash
# Both roads of the demo (scripts/demo_roads.sh, what run.sh runs once it has built) stopped at
# any moment: Ctrl-C during the e-invoice road, a kill of the demo alone during it (as `kill PID`
# of a demo in the background), and Ctrl-C once both roads are done and the programs keep
# running. Each ends the demo at once with 130 (Ctrl-C) or 143 (kill), says nothing of a program
# that died or a device lost, starts nothing more (no main road after a stopped e-invoice road),
# and leaves nothing running.
#   demo_roads_stopped.sh BIN_DIR
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
bin=$1
# shellcheck source=demo_run_lib.sh
source "$(dirname "$0")/demo_run_lib.sh"
roads="$scripts/demo_roads.sh"

# start_roads NAME: both roads with no display (a virtual one of their own), in $work/NAME.
start_roads() {
    run_demo "$roads" --unset=DISPLAY -- "$bin" "$work/$1/demo" "$work/$1/demo-einvoice"
}

# at_fee_on_touch NAME: the e-invoice road of NAME is at the fee, its payment open.
at_fee_on_touch() {
    wait_for 120 "the e-invoice road's fee" \
        log_has "$work/demo.log" "driver: screenshot $work/$1/demo-einvoice/touch.png" ||
        fail "the e-invoice road did not reach the fee"
}

# Ctrl-C in the e-invoice road: the terminal sends it to the whole process group.
start_roads ctrl-c
at_fee_on_touch ctrl-c
kill -INT -- -"$demo_pid"
stopped_quietly 30 130 "in the e-invoice road"
[[ ! -e "$work/ctrl-c/demo" ]] || fail "the main road started after Ctrl-C in the e-invoice road"
echo "Ctrl-C in the e-invoice road stopped the demo with 130, quietly, and nothing more started"

# A kill of the demo alone, in the e-invoice road.
start_roads kill
at_fee_on_touch kill
kill -TERM "$demo_pid"
stopped_quietly 30 143 "TERM in the e-invoice road"
[[ ! -e "$work/kill/demo" ]] || fail "the main road started after a kill in the e-invoice road"
echo "a kill in the e-invoice road stopped the demo with 143, quietly, and nothing more started"

# Ctrl-C once both roads are done, while both programs keep running.
start_roads after
wait_for 300 "both roads" log_has "$work/demo.log" "Both programs keep running; Ctrl-C stops them." ||
    fail "the roads did not both finish"
grep -qF "driver: the e-invoice road is done." "$work/demo.log" || fail "the e-invoice road did not finish"
grep -qF "driver: the main road is done." "$work/demo.log" || fail "the main road did not finish"
kill -INT -- -"$demo_pid"
stopped_quietly 30 130 "after both roads"
echo "Ctrl-C after both roads stopped the demo with 130, quietly"
