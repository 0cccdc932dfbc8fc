#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the station in Release and runs it on the built-in
# demo site: the simulated car park on 127.0.0.1 beside the station on the real Qt platform.
# The program folder is demo/ (made on the first run). With no display the station runs
# off-screen and saves a screenshot of its screen in demo/. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

mkdir -p demo
if [[ ! -f demo/Client.ini ]]; then
    # Big5 with CR LF like every Client.ini; the station adds every other key with its default.
    printf '[Server]\r\nIP=127.0.0.1\r\n' >demo/Client.ini
fi

station_args=(--home demo)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export QT_QPA_PLATFORM=offscreen
    station_args+=(--screenshot demo/screen.png --screenshot-after 3)
    echo "No display: the station runs off-screen; its screen is saved to $PWD/demo/screen.png in 3 s."
fi

sim=""
station=""
stop() {
    trap - INT TERM EXIT
    for pid in $station $sim; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop INT TERM EXIT

build/bin/paystation-sim --home demo &
sim=$!
sleep 0.5  # the car park listens before the station first connects
build/bin/paystation "${station_args[@]}" &
station=$!
echo "Demo running (car park pid $sim, station pid $station). Ctrl-C stops both."
wait "$station"
