#!/usr/bin/env bash
# The real station with a payment of 5000 open (CoinTime 40, both hoppers fitted): the 50-dollar
# acceptor's line on a pseudo-terminal sends 30 coin reports MS apart (50: the acceptor's top
# pace) while LOOPS busy loops load the machine and the station runs at nice NICE. The reports
# reach the station late and together as the machine lets it; each is a coin all the same: all
# 1500 credited and told, none written down as a line that sent more than an acceptor can.
#   coins_at_an_acceptors_pace.sh PAYSTATION PAYSTATION_SIM [MS] [LOOPS] [NICE]
set -uo pipefail
station_bin=$1
sim_bin=$2
every=${3:-50}
loops=${4:-8}
niceness=${5:-0}

# Busy loops load the whole machine: in the plain run they would slow every test beside it. With
# none, the run is the plain suite's: the real port's reads at the acceptor's own pace.
if ((loops > 0)) && [ "${PAYSTATION_LOADED_RUNS:-}" != 1 ]; then
    echo "skipped: a run that loads the machine; PAYSTATION_LOADED_RUNS=1 runs it"
    exit 77
fi

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

home="$work/pace"
mkdir -p "$home"
start_coin_payment "$home" 5000
renice -n "$niceness" -p "$station" >/dev/null

told_at_least() { (($(told "$home" S1) >= $1)); }

for ((i = 0; i < loops; i++)); do
    (while :; do :; done) &
    pids+=($!)
done
echo "coin-line 30 $every CA1\r" >&3
wait_for 30 "the 1500 told" told_at_least 1500 ||
    fail_with_logs "told $(told "$home" S1) of 1500"
if errors | grep -qaF "more reports than"; then
    errors | grep -aF "more reports than" | cut -c1-160
    fail_with_logs "an honest coin written down as chatter"
fi
kill -0 "$station" 2>/dev/null || fail "the station died"
echo "30 coins ${every} ms apart beside $loops busy loops: told $(told "$home" S1)"
