# Shared by the tests of the real station: a work folder removed at the end with everything
# started, the virtual display, the loopback car park and the station.
#   source real_station_lib.sh   (after setting station_bin and sim_bin)
# start_display exits 77 (skipped) when Xvfb or xdotool is missing.

# shellcheck source=../../scripts/demo_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/demo_lib.sh"

work=$(mktemp -d)
pids=()
# A failed run's work folder (logs, homes, screenshots) is kept in PS_KEEP_DIR when that is set
# (scripts/loop-test.sh sets it), before it is removed.
finish() {
    local status=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    if ((status != 0)) && [[ -n "${PS_KEEP_DIR:-}" ]]; then
        mkdir -p "$PS_KEEP_DIR" && cp -a "$work/." "$PS_KEEP_DIR/" 2>/dev/null
    fi
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAILED: $*"
    # The whole X screen as it was at the failure, while the display is still up.
    if [[ -n "${XVFB_PID:-}" ]] && command -v import >/dev/null; then
        import -window root "$work/failed.png" 2>/dev/null && echo "screen at the failure: failed.png"
    fi
    echo "--- car park:"; cat "$work/sim.log"
    echo "--- station:"; tail -n 60 "$work/station.log"
    device_locks
    exit 1
}

# device_locks: who holds the lock of each device a station of the run could not lock (another
# program on this machine that has the same pseudo-terminal path open, or had it).
device_locks() {
    local path lock pid
    for path in $(cat "$work"/station*.log 2>/dev/null |
        grep -aoE '"/dev/pts/[0-9]+"\): cannot open: Permission error while locking' |
        grep -aoE '/dev/pts/[0-9]+' | sort -u); do
        lock="/var/lock/LCK..$(sed 's|^/dev/||; s|/|_|g' <<<"$path")"
        pid=$(head -n 1 "$lock" 2>/dev/null)
        echo "--- lock of $path: ${pid:-none now}${pid:+, $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null || echo ended)}"
    done
}

# fail_with_logs MESSAGE: fail, with the station's own logs of $home first (they say more than
# its console when a story fails).
fail_with_logs() {
    for log in "$home"/Log/*; do
        [[ -f "$log" ]] && { echo "--- $log:"; iconv -f BIG5 -t UTF-8 "$log" 2>/dev/null | tail -n 30; }
    done
    fail "$@"
}

# disk_in_memory: a folder in $disk on another disk, in memory, where the machine has one (else a
# folder of $work), removed at the end.
disk_in_memory() {
    disk=$(mktemp -d /dev/shm/paystation-disk.XXXXXX 2>/dev/null) || disk=$(mktemp -d "$work/disk.XXXXXX")
    trap 'kept=$?; rm -rf "$disk"; (exit $kept); finish' EXIT
}

# start_display [SIZE]: the virtual display (the station's screen size, or SIZE such as
# 1600x1200), the station drawing on it whatever the suite's environment asks (it runs the other
# tests off-screen).
start_display() {
    for tool in Xvfb xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed (scripts/install-packages.sh installs it)"
            exit 77
        fi
    done
    start_xvfb "$work" "${1:-}" || fail "no virtual display"
    pids+=("$XVFB_PID")
    echo "virtual display $DISPLAY"
    export QT_QPA_PLATFORM=xcb
}

# log_lines FILE: how many lines the file holds now (0 while it is missing).
log_lines() {
    local n
    n=$(wc -l <"$1" 2>/dev/null)
    echo "${n:-0}"
}

# log_has_after FILE LINES TEXT: the text is on a line after the file's first LINES lines, so
# that only something written since then answers a wait.
log_has_after() { [[ -f "$1" ]] && tail -n +"$(($2 + 1))" -- "$1" | grep -qF -- "$3"; }

# start_car_park HOME [OPTIONS...]: the loopback car park on 3515 with its devices, for the
# station of HOME; its control lines come from the file $car_park_input names, if any. An
# earlier car park's log goes first: its lines (its "listening") must not answer this one's waits
# while the new one has not yet started, let alone written the Platform.ini of HOME.
start_car_park() {
    rm -f "$work/sim.log"
    "$sim_bin" --home "$1" --port 3515 "${@:2}" <"${car_park_input:-/dev/null}" >"$work/sim.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    wait_for 10 "the car park to listen" log_has "$work/sim.log" "car park listening" ||
        fail "the car park did not listen on 3515"
    echo "the car park listens"
}

# heartbeats_passed [N]: waits until the station has run N whole heartbeats (default 1) since
# the call: a proof that time has passed in the station, for a check that nothing more happens
# or for a timer of its own to have run. The car park must leave the free-space query
# unanswered (--space-unanswered), so that every heartbeat asks it again; N + 1 more asks mean N
# whole heartbeats began after the call.
heartbeats_passed() {
    local n=${1:-1} asked
    asked=$(log_count "$work/sim.log" "car park received: Space?OK")
    wait_for $((15 + 10 * n)) "$n whole heartbeat(s) of the station" asked_at_least $((asked + n + 1))
}
asked_at_least() { (($(log_count "$work/sim.log" "car park received: Space?OK") >= $1)); }

# start_station HOME: the station on HOME; its console goes to $work/station.log.
start_station() {
    rm -f "$work/station.log"
    "$station_bin" --home "$1" >"$work/station.log" 2>&1 &
    station=$!
    pids+=("$station")
    echo "the station started (pid $station)"
}

# stopped: the station started last has ended.
stopped() { ! kill -0 "$station" 2>/dev/null; }
# The station killed at once (as a power cut would), the car park stopped and its input closed.
kill_station_and_car_park() {
    kill -KILL "$station" 2>/dev/null
    kill "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    exec 3>&-
}

# errors: the error logs of the station on $home, in UTF-8. Its status is 0 also when what reads
# it stops early (grep -q at its first match ends the pipe): under pipefail that end would fail
# the caller's pipeline, found or not.
errors() { cat "$home"/Log/Err*.LOG 2>/dev/null | iconv -c -f BIG5 -t UTF-8 || true; }

# hopper_site HOME CONTROL [KEY=VALUE...]: HOME's Client.ini for a site with the 50-dollar acceptor
# and both change hoppers (the extra keys after the acceptor's), and its car park's control lines
# on fd 3 through the new fifo CONTROL.
hopper_site() {
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinCom2=2' "${@:3}" \
        'OpenPayCoin=1' 'PayCoinCom=7' 'OpenPayCoin5=1' 'PayCoinCom5=16' >"$1/Client.ini"
    car_park_input=$2
    mkfifo "$car_park_input"
    exec 3<>"$car_park_input"
}

# start_coin_payment HOME FEE: a site with the 50-dollar acceptor and both change hoppers
# (CoinTime 40), its car park opening payment S1 of FEE at once and leaving "Space?" unanswered,
# its control lines on fd 3; returns once the acceptor is on for the payment.
start_coin_payment() {
    hopper_site "$1" "$work/control" 'CoinTime=40'
    start_car_park "$1" --open-payment S1 --fee "$2" --space-unanswered
    start_station "$1"
    wait_for 20 "the payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "the payment did not open"
    sleep 1
}

# start_hopper_site_losing_r1 HOME [KEY=VALUE...]: a site with the 50-dollar acceptor and the
# change hoppers (the extra Client.ini keys after the acceptor's), its car park leaving "Space?"
# unanswered and losing the report of R1, its control lines on fd 3; returns once the station
# has reached the car park.
start_hopper_site_losing_r1() {
    local home=$1
    hopper_site "$home" "$work/car-park" "${@:2}"
    start_car_park "$home" --space-unanswered --lose-report R1
    start_station "$home"
    wait_for 20 "the station" log_has "$work/sim.log" "car park received: Space?OK" ||
        fail "the station never reached the car park"
}

# car_park_opens CODE FEE: the car park opens payment CODE of FEE (control lines on fd 3); returns
# once the 50-dollar acceptor is on for it.
car_park_opens() {
    echo "server StartPay?$1?125?停車費?$2?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 10 "the payment to open" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
        fail "the payment did not open"
}

# pay_r1_with_a_coin: the car park opens R1 (fee 50), a 50-dollar coin pays it, and its report
# is lost on the link (start_hopper_site_losing_r1).
pay_r1_with_a_coin() {
    car_park_opens R1 50
    kill -USR1 "$sim"
    wait_for 20 "the report" log_has "$work/sim.log" "car park lost on the link: the report of R1" ||
        fail "the payment was not reported"
}

# told HOME CODE: the dollars of CODE's coin messages the car park received or the error log
# kept as not sent.
told() {
    local live kept
    live=$(grep -aoE "car park received: AddInsertCoinLog[23]?\?$2\?[0-9]+\?" "$work/sim.log" |
        awk -F'?' '{s += $3} END {print s + 0}')
    kept=$(cat "$1"/Log/Err*.LOG 2>/dev/null | grep -aoE "not sent[^:]*: AddInsertCoinLog[23]?\?$2\?[0-9]+\?" |
        awk -F'?' '{s += $3} END {print s + 0}')
    echo $((live + kept))
}
# taken: the dollars the 50-dollar acceptor took.
taken() { echo $((50 * $(log_count "$work/sim.log" "driver drops a 50-dollar coin: taken"))); }
# hoppers_paid: the dollars both change hoppers paid out, as the simulator's log says.
hoppers_paid() {
    grep -aoE "change hopper \((10|5) dollars\) paid [0-9]+" "$work/sim.log" |
        awk '{v = ($3 == "(10") ? 10 : 5; s += v * $6} END {print s + 0}'
}
# hoppers_settled: waits until the hoppers have paid nothing more for 3 s (a payback per coin
# paid back, each its own payout), 27 s at most, and says what they paid.
hoppers_settled() {
    local paid now
    paid=$(hoppers_paid)
    for _ in $(seq 1 9); do
        sleep 3
        now=$(hoppers_paid)
        ((now == paid)) && break
        paid=$now
    done
    echo "$paid"
}

# paying_forge001 HOME FEE: a site with the 50-dollar acceptor on HOME (CoinTime 60, its control
# lines on fd 3), its car park opening payment FORGE001 of FEE at once and leaving "Space?"
# unanswered; returns once a 50-dollar coin of that payment was taken.
paying_forge001() {
    hopper_site "$1" "$work/maker-control" 'CoinTime=60'
    start_car_park "$1" --open-payment FORGE001 --fee "$2" --space-unanswered
    start_station "$1"
    wait_for 20 "the payment to open" log_has "$work/sim.log" "coin acceptor (50 dollars): switched on" ||
        fail "the payment FORGE001 did not open"
    kill -USR1 "$sim"
    wait_for 10 "the coin" log_has "$work/sim.log" "driver drops a 50-dollar coin: taken" ||
        fail "the coin was not taken"
}
