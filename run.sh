#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the station in Release and runs the demo of the main
# road on the built-in demo site (scripts/demo.sh): the simulated car park on 127.0.0.1 and its
# devices on pseudo-terminals beside the station on the real Qt platform. The program folder is
# demo/ (made on the first run). With no display the station runs on a virtual display (Xvfb).
# A scripted driver types a code into the station's window, the car park answers with the fee,
# a 50-dollar coin goes in, the hopper pays 20 change, the payment is reported and acknowledged,
# and the station returns to idle; screenshots at idle (idle.png), at the fee (fee.png), once paid
# (paid.png) and back at idle (end.png) are saved in demo/. Before it, the e-invoice road runs
# once on a touch-screen site with an e-invoice printer (demo-einvoice/: idle.png, touch.png,
# einvoice.png, printed.png, and the printed paper's codes as paper-N.png).
# Both programs keep running afterwards. Ctrl-C (or a kill) stops the demo at any moment, with
# everything it started, and nothing more starts (scripts/demo_roads.sh).
# It builds only the programs the demo runs (paystation, paystation-sim and ipass-auth-sim; the
# tests and benchmarks are ./test.sh's), with one compile job per processor unless told:
#   ./run.sh -j 2            (or PAYSTATION_JOBS=2 ./run.sh)
set -euo pipefail
cd "$(dirname "$0")"
jobs=${PAYSTATION_JOBS:-$(nproc)}
while (($#)); do
    case $1 in
        -j) jobs=${2:?-j wants a number of compile jobs}; shift 2 ;;
        -j*) jobs=${1#-j}; shift ;;
        *) echo "usage: ./run.sh [-j JOBS]" >&2; exit 2 ;;
    esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: -j wants a number of compile jobs, not \"$jobs\"" >&2; exit 2; }
# Ctrl-C or a kill during the set-up or the build ends the step under way at once, with every
# program it started (the compilers under make, apt under the set-up), and the demo does not
# start. Each step runs in the background so that the shell takes the signal while it waits: a
# step in the foreground would hold the trap back until it was done.
step=
tree() {
    local p
    for p in $(pgrep -P "$1"); do tree "$p"; done
    echo "$1"
}
stop() {
    trap '' INT TERM
    if [[ -n $step ]]; then
        kill -TERM $(tree "$step") 2>/dev/null || true
        wait "$step" 2>/dev/null || true
    fi
    exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM
run_step() {
    "$@" &
    step=$!
    wait "$step"
    step=
}
run_step ./scripts/install-packages.sh
run_step cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
run_step cmake --build build -j"$jobs" --target paystation paystation-sim ipass-auth-sim
exec scripts/demo_roads.sh build/bin demo demo-einvoice
