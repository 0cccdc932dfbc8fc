#!/usr/bin/env bash
# Runs every fuzz harness (or those named) for a given time each, a few at a time: first the
# saved regression inputs of fuzz/regressions/<harness>/, then libFuzzer from the seed corpus of
# fuzz/corpus/<harness>/. New inputs go to <build>/corpus/<harness>, crashes to <build>/crashes.
#   fuzz/run.sh [-t SECONDS] [-n RUNS] [-j PARALLEL] [-b BUILD_DIR] [HARNESS...]
# -t: seconds per harness (default 10); -n: stop each after this many executions (with -t too:
# whichever comes first).
# Exits 1 when a harness crashed, 77 when the harnesses are not built.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="" runs="" parallel=3 build="$here/../build-fuzz"
while getopts "t:n:j:b:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        n) runs=$OPTARG ;;
        j) parallel=$OPTARG ;;
        b) build=$OPTARG ;;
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
limit=()
[[ -n "$runs" ]] && limit+=(-runs="$runs")
[[ -n "$seconds" || -z "$runs" ]] && limit+=(-max_total_time="${seconds:-10}")

one() {
    local name=$1 bin="$build/bin/fuzz_$1" log="$build/logs/$1.log"
    local regressions=("$here/regressions/$name"/*)
    if [[ -e "${regressions[0]}" ]] && ! "$bin" "${regressions[@]}" >"$log" 2>&1; then
        echo "$name: a regression input fails again (see $log)"
        return 1
    fi
    mkdir -p "$build/corpus/$name"
    if ! "$bin" "${limit[@]}" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" "$here/corpus/$name" \
        >>"$log" 2>&1; then
        echo "$name: CRASH (see $log and $build/crashes)"
        return 1
    fi
    echo "$name: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') executions, no crash"
}
export -f one
export build here
export limit_args="${limit[*]}"
status=0
printf '%s\n' "${names[@]}" | xargs -P "$parallel" -I{} bash -c 'limit=($limit_args); one "$@"' _ {} || status=1
exit $status
