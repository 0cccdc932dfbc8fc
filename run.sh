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
# A kill during the set-up or the build ends it once the step under way is done, and the demo does
# not start (Ctrl-C ends the step at once as well).
trap 'exit 130' INT
trap 'exit 143' TERM
./scripts/install-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target paystation paystation-sim ipass-auth-sim
exec scripts/demo_roads.sh build/bin demo demo-einvoice
