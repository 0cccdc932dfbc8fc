#!/usr/bin/env bash
# Runs one ctest test again and again to see whether it can be trusted: stops at the first run
# that does not pass, keeping that run's output and its work folder (logs, homes, the screen at
# the failure) for a look.
#   scripts/loop-test.sh NAME COUNT [--load]
# NAME is the test's whole name (as `ctest -N` lists it), run as `ctest -R ^NAME$` in the build
# folder (BUILD_DIR, default build/ beside this script's folder). COUNT runs in a row, one at a
# time. --load keeps eight busy loops (`yes >/dev/null`) running beside it; loops started with
# --load at the same time share the same eight. Results go to LOOP_OUT (default
# /tmp/loop-test/NAME); the load average is noted before every run. LOOP_BUILD_LOCK: see below. A skipped run is a failure
# here: a test that cannot run has not been trusted.
# Exit status 0 when all COUNT runs passed.
set -uo pipefail

if (($# < 2)) || ! [[ "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 NAME COUNT [--load]" >&2
    exit 2
fi
name=$1
count=$2
load=0
[[ "${3:-}" == --load ]] && load=1
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$here/build}" && pwd) || exit 2
out=${LOOP_OUT:-/tmp/loop-test/$name}
mkdir -p "$out"
pattern="^$(sed 's/[].[*^$\\+?(){}|]/\\&/g' <<<"$name")\$"

if ! (cd "$build" && ctest -N -R "$pattern" | grep -q "Total Tests: 1$"); then
    echo "no single test named $name in $build" >&2
    exit 2
fi

# The shared load: a list of the runners that want it; the first one starts the busy loops and
# the last one to leave stops them.
load_dir=/tmp/paystation-loop-load
load_change() {  # load_change on|off
    local fd users=() p
    mkdir -p "$load_dir"
    exec {fd}>"$load_dir/lock"
    flock "$fd"
    while read -r p; do
        [[ "$p" != "$$" ]] && kill -0 "$p" 2>/dev/null && users+=("$p")
    done < <(cat "$load_dir/users" 2>/dev/null)
    if [[ "$1" == on ]]; then
        if ((${#users[@]} == 0)); then
            # No runner holds the load: whatever an earlier one left is stopped first.
            while read -r p; do kill "$p" 2>/dev/null; done < <(cat "$load_dir/busy" 2>/dev/null)
            : >"$load_dir/busy"
            for _ in 1 2 3 4 5 6 7 8; do
                # Without the lock's descriptor: a busy loop holding it would shut the others out.
                setsid yes >/dev/null 2>&1 </dev/null {fd}>&- &
                echo $! >>"$load_dir/busy"
            done
        fi
        users+=("$$")
    elif ((${#users[@]} == 0)); then
        while read -r p; do kill "$p" 2>/dev/null; done < <(cat "$load_dir/busy" 2>/dev/null)
        : >"$load_dir/busy"
    fi
    printf '%s\n' "${users[@]}" >"$load_dir/users"
    exec {fd}>&-
}
if ((load)); then
    load_change on
    trap 'load_change off' EXIT
    trap 'exit 130' INT TERM
fi

how=$( ((load)) && echo "loaded (8 busy loops)" || echo "alone")
echo "$name: $count runs $how, output in $out"
passed=0
loads=()
for ((run = 1; run <= count; run++)); do
    avg=$(cut -d' ' -f1 /proc/loadavg)
    loads+=("$avg")
    keep="$out/run-$run"
    rm -rf "$keep" "$keep.log"
    start=$SECONDS
    # With LOOP_BUILD_LOCK naming a file, each run holds it shared, so a build that takes it
    # whole (flock FILE cmake --build ...) waits for the runs under way and no run meets a
    # half-written program.
    (
        [[ -n "${LOOP_BUILD_LOCK:-}" ]] && { exec {lock}>"$LOOP_BUILD_LOCK" && flock -s "$lock"; }
        cd "$build" && PS_KEEP_DIR="$keep" ctest -R "$pattern" --output-on-failure
    ) >"$keep.log" 2>&1
    took=$((SECONDS - start))
    if grep -q "^100% tests passed, 0 tests failed out of 1" "$keep.log" &&
        ! grep -qiE "\*\*\*Skipped|Not Run|Disabled" "$keep.log"; then
        passed=$((passed + 1))
        echo "run $run: passed in ${took} s (load average $avg)"
        rm -rf "$keep" "$keep.log"
    else
        echo "run $run: FAILED after ${took} s (load average $avg); output $keep.log, work folder $keep"
        grep -E "FAILED|gave up|Failure|error" "$keep.log" | head -n 5
        break
    fi
done
sorted=$(printf '%s\n' "${loads[@]}" | sort -n)
echo "$name: $passed/$((run > count ? count : run)) passed $how; load average $(head -n1 <<<"$sorted")–$(tail -n1 <<<"$sorted")"
((passed == count))
