# Shared by the tests of the demo as a newcomer runs it (scripts/demo.sh, scripts/demo_roads.sh):
# a work folder ($work) removed at the end with whatever the demo left running, the demo in a
# process group of its own, what it started that still runs, and its end. The scripts are in
# $scripts.
#   source demo_run_lib.sh
# Exits 77 (skipped) when Xvfb or xdotool is missing.

scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
# shellcheck source=../../scripts/demo_lib.sh
source "$scripts/demo_lib.sh"

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/install-packages.sh installs it)"
        exit 77
    fi
done

marker="demo-run-test-$$-$RANDOM"
work=$(mktemp -d)
trap 'kill_left; rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    echo "--- the demo's output:"
    cat "$work/demo.log"
    exit 1
}

# left_running: the processes the demo under test started (they all carry the marker in their
# environment) that still run.
left_running() {
    local f pid
    for f in $(grep -lzx "PS_DEMO_RUN=$marker" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${f#/proc/}
        pid=${pid%/environ}
        echo "$pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    done
}
kill_left() {
    local pid rest
    while read -r pid rest; do kill -KILL "$pid" 2>/dev/null; done < <(left_running)
}
none_left() { [[ -z "$(left_running)" ]]; }

# run_demo SCRIPT [ENV ARGUMENTS...] -- [ARGUMENTS...]: the demo's SCRIPT in the background, its
# output in $work/demo.log. It runs in a process group of its own, as a command in a terminal
# does, so that it takes Ctrl-C (a background command of a script would ignore it).
set -m
run_demo() {
    local script=$1 environment=()
    shift
    while (($#)) && [[ "$1" != -- ]]; do
        environment+=("$1")
        shift
    done
    shift
    env "${environment[@]}" PS_DEMO_RUN="$marker" "$script" "$@" >"$work/demo.log" 2>&1 &
    demo_pid=$!
}

# finished_within SECONDS: the demo ended within the time; its status in demo_status.
finished_within() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$demo_pid" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
    demo_status=0
    wait "$demo_pid" || demo_status=$?
}

# stopped_quietly SECONDS STATUS WHEN: the demo, signalled WHEN, ended within SECONDS with STATUS,
# said nothing of a program that died or a device lost, and left nothing running.
stopped_quietly() {
    finished_within "$1" || fail "the demo did not end on the signal $3"
    ((demo_status == $2)) || fail "the demo ended with $demo_status on the signal $3, not $2"
    local alarm
    for alarm in "exited with status" "was killed by signal" "device lost" "did not finish"; do
        ! grep -qF "$alarm" "$work/demo.log" || fail "the signal $3 was taken for a fault: $alarm"
    done
    wait_for 5 "the demo's programs to end" none_left || fail "left running: $(left_running)"
}
