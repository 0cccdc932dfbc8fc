#!/usr/bin/env bash
# The real station with a payment of 3000 open: the 50-dollar acceptor's line on a pseudo-terminal
# sends "CA1" CR 50 times 20 ms apart. Its first read is written down whole, the rest summed in
# RefusedReads. The sum is written down at the stop (with "minute": by the minute's timer), and
# strace kills the station with SIGKILL at one step of that writing:
#   record   as the sum's record goes into ErrReserve: nothing of it on record yet;
#   line     its record kept, before its line goes into the error log;
#   removal  its line in the error log, as RefusedReads is removed;
#   removed  just after RefusedReads was removed.
# The next start, which writes down what the killed station left, is killed at the same step, and
# a third start goes through. Then the sum's mark is in the error logs once, RefusedReads is gone,
# and the money of the lines written down, with what was credited, is every report the line sent.
# The four steps run side by side, each in a network namespace of its own (the car park's and the
# station's fixed ports), or one STEP alone.
#   sum_killed_at_each_step_on_pty.sh PAYSTATION PAYSTATION_SIM [stop|minute [STEP]]
# Exits 77 (skipped) where strace is missing.
set -uo pipefail
station_bin=$1
sim_bin=$2
when=${3:-stop}
only=${4:-}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

if ! command -v strace >/dev/null; then
    echo "skipped: strace is not installed (scripts/install-packages.sh installs it)"
    exit 77
fi

reports=50
# The longest a killed step may be held (strace's delay) while the test sends the kill.
hold_us=20000000

# marks_in FILE MARK: how many times FILE holds the sum's mark.
marks_in() { grep -aoF "[sum $2]" "$1" 2>/dev/null | wc -l; }
logged() { cat "$home"/Log/Err*.LOG 2>/dev/null | grep -aoF "[sum $1]" | wc -l; }

# written_down: the dollars of the faulty line's lines in the error logs, its first read whole and
# its sums, each line counted as often as it is there; and a report of a coin read with line errors
# once the line was known faulty, written down with its worth.
written_down() {
    errors | grep -aE "more reports than a coin acceptor can, not credited|coin report among line errors, nothing credited" |
        grep -aoE 'coin\(s\) [0-9]+元' | awk '{s += $2} END {print s + 0}'
}
# summed: the dollars the sums in RefusedReads hold.
summed() { awk -F'\t' '{s += $7} END {print s + 0}' "$home/RefusedReads" 2>/dev/null; }
every_report_on_record() {
    (($(written_down) + $(summed) + $(told "$home" S1) == reports * 50))
}

# rule STEP TOOL: strace's arguments that stop the station at STEP; TOOL "kill" sends the SIGKILL at
# the syscall's entry (it never runs), "hold" holds the station just after it for the test to kill.
# A start that finds the sum's record kept writes its line from it without a new record: there the
# line's step is the first write into the error log.
rule() {
    local step=$1 tool=$2 how logs
    [[ $tool == kill ]] && how=signal=SIGKILL || how=delay_exit=$hold_us
    case $step in
        record | line)
            echo -P "$home/ErrReserve" -e trace=pwrite64,pwritev,pwritev2 \
                -e "inject=pwrite64,pwritev,pwritev2:$how:when=1"
            ;;
        log)
            logs=("$home"/Log/Err*.LOG)
            echo -P "${logs[-1]}" -e trace=write,pwrite64,writev \
                -e "inject=write,pwrite64,writev:$how:when=1"
            ;;
        removal | removed)
            echo -P "$home/RefusedReads" -e trace=unlink,unlinkat \
                -e "inject=unlink,unlinkat:$how:when=1"
            ;;
    esac
}

# held STEP: the held station is just past STEP.
held() {
    case $1 in
        line) (($(marks_in "$home/ErrReserve" "$mark") > kept)) ;;
        removed) [[ ! -e "$home/RefusedReads" ]] ;;
    esac
}

# killed_at RULE STEP NAME: waits for the station traced with RULE to end, killed at STEP; its
# state says so.
killed_at() {
    local by=$1 step=$2 name=$3 deadline=20
    [[ $when == minute ]] && deadline=80
    if [[ $by == line || $by == removed ]]; then
        wait_for "$deadline" "$name: the station held past the step" held "$by" ||
            fail_with_logs "$name: the station never came past the step"
        # A station held by strace takes the kill once strace lets it go: at once, before
        # anything more of its own runs.
        kill -KILL "$station"
        kill -KILL "$tracer"
    fi
    wait_for "$deadline" "$name: the station killed" stopped ||
        fail_with_logs "$name: the station was not killed at the step"
    wait_for 5 "strace to end" tracer_ended || fail "$name: strace did not end"
    [[ $by == line || $by == removed ]] || grep -qF "+++ killed by SIGKILL +++" "$work/strace.$name" ||
        fail_with_logs "$name: the station ended without the kill: $(tail -n 3 "$work/strace.$name")"
    # The one call of the rule that came was the sum's: its record, its line or its file.
    local calls
    calls=$(grep -vE '^[0-9]+ +(---|\+\+\+)' "$work/strace.$name")
    [[ $(wc -l <<<"$calls") == 1 && ($by == remov* || $calls == *"[sum $mark]"*) ]] ||
        fail_with_logs "$name: killed at another call than the sum's: $calls"
    local in_log=0 file=1
    case $step in removal) in_log=1 ;; removed) in_log=1 file=0 ;; esac
    (($(logged "$mark") == in_log)) ||
        fail_with_logs "$name: the sum is in the error log $(logged "$mark") time(s) at the kill, not $in_log"
    [[ -e "$home/RefusedReads" ]] && have=1 || have=0
    ((have == file)) || fail_with_logs "$name: RefusedReads there ($have) at the kill, not $file"
    echo "$name: killed at $step (the sum in the error log $in_log time(s), RefusedReads there: $file)"
}
tracer_ended() { ! kill -0 "$tracer" 2>/dev/null; }

# traced_start NAME ARGS...: the station started under strace with ARGS; $station is its pid.
traced_start() {
    local name=$1
    shift
    rm -f "$work/station.log" "$work/pid"
    # shellcheck disable=SC2016
    strace -f -s 1024 -o "$work/strace.$name" "$@" -- sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid" \
        "$station_bin" --home "$home" >"$work/station.log" 2>&1 &
    tracer=$!
    pids+=("$tracer")
    wait_for 10 "the station's pid" test -s "$work/pid" || fail "$name: the station did not start"
    station=$(cat "$work/pid")
}

# one_step STEP: the whole story, killed at STEP.
one_step() {
    local step=$1 next
    home="$work/$step-$when"
    mkdir -p "$home"
    rm -f "$work/control"
    start_coin_payment "$home" 3000
    echo "coin-line $reports 20 CA1\r" >&3
    wait_for 20 "the line's reports on record" every_report_on_record ||
        fail_with_logs "$step: $(written_down) written down, $(summed) summed, $(told "$home" S1) told, not $((reports * 50))"
    mark=$(awk -F'\t' 'NR == 1 {print $9}' "$home/RefusedReads" | tr -d '\r')
    [[ $mark =~ ^[0-9a-f]{12}$ ]] || fail_with_logs "$step: no sum in RefusedReads"
    kept=$(marks_in "$home/ErrReserve" "$mark")
    echo "$step: $(written_down) written down at once, $(summed) summed with the mark $mark"

    # The writing: the station is traced from here on, so the first syscall of the rule is the
    # sum's.
    local tool="kill"
    [[ $step == line || $step == removed ]] && tool="hold"
    # shellcheck disable=SC2046
    strace -f -s 1024 -p "$station" -o "$work/strace.first-$step" $(rule "$step" "$tool") 2>"$work/strace.err" &
    tracer=$!
    pids+=("$tracer")
    wait_for 10 "strace to attach" log_has "$work/strace.err" "attached" ||
        fail "$step: strace could not attach: $(cat "$work/strace.err")"
    [[ $when == stop ]] && kill -TERM "$station"
    killed_at "$step" "$step" "first-$step"

    # The next start writes down what was left, killed at the same step: where the record was
    # kept it writes the line from it.
    next=$step
    [[ $step == line ]] && next=log
    kept=$(marks_in "$home/ErrReserve" "$mark")
    if [[ $step != removed ]]; then
        [[ $next == line || $next == removed ]] && tool="hold" || tool="kill"
        # shellcheck disable=SC2046
        traced_start "next-$step" $(rule "$next" "$tool")
        killed_at "$next" "$step" "next-$step"
    fi

    # A start that goes through.
    start_station "$home"
    wait_for 30 "the sum written down" written_once ||
        fail_with_logs "$step: the sum is in the error log $(logged "$mark") time(s) after the restart"
    heartbeats_passed 1 || fail_with_logs "$step: the restarted station's heartbeat did not come round"
    kill -TERM "$station"
    wait_for 20 "the station to stop" stopped || fail_with_logs "$step: the station did not stop"
    kill "$sim" 2>/dev/null
    wait "$sim" 2>/dev/null
    exec 3>&-
    (($(logged "$mark") == 1)) || fail_with_logs "$step: the sum is in the error log $(logged "$mark") times"
    [[ -e "$home/RefusedReads" ]] && fail_with_logs "$step: RefusedReads left after the sum was written down"
    local money=$(($(written_down) + $(told "$home" S1)))
    ((money == reports * 50)) ||
        fail_with_logs "$step: $money dollars written down or credited, not the $((reports * 50)) sent"
    echo "$step: the sum written down once; $money dollars on record of $((reports * 50)) sent"
}
written_once() { (($(logged "$mark") == 1)) && [[ ! -e "$home/RefusedReads" ]]; }

if [[ -n $only ]]; then
    one_step "$only"
    exit 0
fi
steps=(record line removal removed)
runs=()
for step in "${steps[@]}"; do
    # shellcheck disable=SC2016
    PS_KEEP_DIR=${PS_KEEP_DIR:+$PS_KEEP_DIR/$step} unshare -n -- bash -c \
        'ip link set lo up && exec "$@"' own_network "$0" "$station_bin" "$sim_bin" "$when" "$step" \
        >"$work/$step.out" 2>&1 &
    runs+=($!)
done
failed=0
for i in "${!steps[@]}"; do
    wait "${runs[$i]}" || failed=1
    echo "=== killed at the step \"${steps[$i]}\":"
    cat "$work/${steps[$i]}.out"
done
if ((failed)); then
    echo "FAILED: a step above failed"
    exit 1
fi
echo "every sum on record once, whatever step the kill came at"
