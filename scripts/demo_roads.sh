#!/usr/bin/env bash
# Both roads of the demo, with the programs already built (run.sh builds them and runs this):
#   scripts/demo_roads.sh BIN_DIR MAIN_DIR EINVOICE_DIR
# The e-invoice road runs once in EINVOICE_DIR (scripts/demo.sh --einvoice --once), then the main
# road in MAIN_DIR, whose programs keep running afterwards. A road that did not finish is said,
# and the main road runs all the same. A Ctrl-C or a kill at any moment stops the road under way
# with everything it started, and the demo ends with it (130 on Ctrl-C, 143 on a kill): nothing
# more starts.
set -uo pipefail
bin=$1
main=$2
einvoice=$3
demo="$(dirname "$0")/demo.sh"

# The e-invoice road runs as a child this script waits for with `wait`, which a signal breaks
# (a signal's trap waits for a command in the foreground to end). A child started so would have
# Ctrl-C ignored, and could not stop on it: it is given Ctrl-C back, and gets it from the
# terminal with this script. A signal sent to this script alone is passed on to it.
road=
stopped_by() {
    trap '' INT TERM
    if [[ -n "$road" ]]; then
        kill -"$1" "$road" 2>/dev/null
        wait "$road"
    fi
    trap - "$1"
    kill -"$1" $$
    exit "$2"
}
trap 'stopped_by INT 130' INT
trap 'stopped_by TERM 143' TERM

env --default-signal=INT "$demo" "$bin" "$einvoice" --einvoice --once &
road=$!
status=0
wait "$road" || status=$?
road=
if ((status > 128)); then
    # Stopped by a signal from elsewhere than here (its own trap passed it on as it ended).
    trap - INT TERM
    kill -"$(kill -l "$status")" $$
    exit "$status"
fi
((status == 0)) || echo "the e-invoice road did not finish; the main road runs all the same"
exec "$demo" "$bin" "$main"
