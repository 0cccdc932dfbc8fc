#!/usr/bin/env bash
# Runs every fuzz harness (or those named), a few at a time: first the saved regression inputs of
# fuzz/regressions/<harness>/, then libFuzzer from the seed corpus of fuzz/corpus/<harness>/. New
# inputs go to <build>/corpus/<harness>, crashes to <build>/crashes, logs to <build>/logs.
#   fuzz/run.sh [-t SECONDS] [-n RUNS] [-j PARALLEL] [-w WORKERS] [-b BUILD_DIR] [-x FLAG]...
#               [HARNESS...]
# -t: seconds per harness (default 10); -n: stop each harness after this many executions, shared
# among its workers (with -t too: whichever comes first); -j: harnesses run at once (default 3);
# -w: processes per harness on one corpus (default 1), so a harness uses j x w cores.
# -x: one more libFuzzer flag for every process, e.g. -x -detect_leaks=0 (may be repeated).
# Each harness ends with one line: its executions summed over its workers, the time, the crashes.
# Exits 1 when a harness crashed, 77 when the harnesses are not built.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="" runs="" parallel=3 workers=1 build="$here/../build-fuzz" extra=""
while getopts "t:n:j:w:b:x:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        n) runs=$OPTARG ;;
        j) parallel=$OPTARG ;;
        w) workers=$OPTARG ;;
        b) build=$OPTARG ;;
        x) extra+=" $OPTARG" ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [[ ! -d "$build/bin" ]]; then
    echo "fuzz harnesses not built: cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++" >&2
    exit 77
fi
build="$(cd "$build" && pwd)"
names=("$@")
if ((${#names[@]} == 0)); then
    for b in "$build"/bin/fuzz_*; do names+=("$(basename "$b" | sed 's/^fuzz_//')"); done
fi
mkdir -p "$build/crashes" "$build/logs"

# The longest input a harness takes (fuzz/max_len: "harness bytes" lines); 4096 otherwise.
max_len() {
    local len
    len=$(awk -v h="$1" '$1 == h { print $2 }' "$here/max_len" 2>/dev/null)
    echo "${len:-4096}"
}

one() {
    local name=$1 bin="$build/bin/fuzz_$1" log="$build/logs/$1.log"
    local regressions=("$here/regressions/$name"/*)
    if [[ -e "${regressions[0]}" ]] && ! "$bin" "${regressions[@]}" >"$log" 2>&1; then
        echo "$name: a regression input fails again (see $log)"
        return 1
    fi
    mkdir -p "$build/corpus/$name"
    local limit=() start=$SECONDS status=0 k pids=()
    [[ -n "$runs" ]] && limit+=(-runs=$(((runs + workers - 1) / workers)))
    [[ -n "$seconds" || -z "$runs" ]] && limit+=(-max_total_time="${seconds:-10}")
    local before
    before=$(find "$build/crashes" -name "$name-*" | wc -l)
    for ((k = 0; k < workers; ++k)); do
        # Symbol names of newly reached functions cost seconds on a station-sized program.
        # shellcheck disable=SC2086 # the extra flags are words of their own
        "$bin" "${limit[@]}" $extra -max_len="$(max_len "$name")" -print_funcs=0 -timeout=30 \
            -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/crashes/$name-" \
            "$build/corpus/$name" "$here/corpus/$name" >"$log.$k" 2>&1 &
        pids+=($!)
    done
    # 72: libFuzzer stopped by an interrupt (Ctrl-C), no crash.
    for k in "${pids[@]}"; do
        wait "$k"
        local rc=$?
        ((rc != 0 && rc != 72)) && status=1
    done
    local executions=0 n
    for ((k = 0; k < workers; ++k)); do
        n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log.$k" | grep -o '[0-9]*$')
        executions=$((executions + ${n:-0}))
        cat "$log.$k" >>"$log" && rm -f "$log.$k"
    done
    local crashes time=$((SECONDS - start))
    crashes=$(($(find "$build/crashes" -name "$name-*" | wc -l) - before))
    ((status != 0 && crashes == 0)) && crashes=1
    echo "$name: $executions executions in $time s ($((executions / (time > 0 ? time : 1)))/s)," \
        "$crashes crashes$( ((crashes > 0)) && echo " (see $log and $build/crashes)")"
    return $status
}
export -f one max_len
export build here runs seconds workers extra
status=0
printf '%s\n' "${names[@]}" | xargs -P "$parallel" -I{} bash -c 'one "$@"' _ {} || status=1
exit $status
