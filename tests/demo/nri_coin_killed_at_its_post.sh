#!/usr/bin/env bash
# The real station with the NRI coin validator's library (the tests' stand-in, named in
# Platform.ini [Libraries]) and the loopback car park opening a payment of 100 by itself: the
# library takes a coin of 10 and posts it from its own thread, and the process is killed
# (SIGKILL) the moment that post returns, before the station's loop can take the message. The
# station started again has the coin on record once: told to the car park (or kept as not sent)
# exactly once. Three runs, each on a fresh program folder.
#   nri_coin_killed_at_its_post.sh PAYSTATION PAYSTATION_SIM FAKE_PAYMENT_MANAGER
set -uo pipefail
station_bin=$1
sim_bin=$2
payment_manager=$3

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# told_at_least HOME CODE DOLLARS
told_at_least() { (($(told "$1" "$2") >= $3)); }

for run in 1 2 3; do
    home="$work/run$run"
    mkdir -p "$home"
    printf '%s\r\n' '[Server]' 'IP=127.0.0.1' '[Client]' 'MachineID=1' 'CoinTime=60' 'EnNRI=1' \
        >"$home/Client.ini"
    start_car_park "$home" --open-payment N1 --fee 100 --space-unanswered
    printf '\n[Libraries]\nPaymentManager=%s\n' "$payment_manager" >>"$home/Platform.ini"

    # One coin in the life of this process, and the kill as its post returns.
    FAKE_NRI_COINS=1 FAKE_NRI_KILL_AFTER_POST=1 start_station "$home"
    wait_for 30 "the station killed at the coin's post" stopped ||
        fail "run $run: the library never posted its coin"
    wait "$station" 2>/dev/null
    (($(told "$home" N1) == 0)) || fail "run $run: told before the kill, the kill came too late"

    # Started again, its library takes no more coins.
    FAKE_NRI_COINS=0 start_station "$home"
    wait_for 30 "the coin told" told_at_least "$home" N1 10 ||
        fail_with_logs "run $run: the coin posted at the kill was never told (told $(told "$home" N1))"
    heartbeats_passed 2 || fail "run $run: the restarted station's heartbeat did not come round"
    t=$(told "$home" N1)
    ((t == 10)) || fail_with_logs "run $run: the coin of 10 told as $t"
    kill -0 "$station" 2>/dev/null || fail "run $run: the restarted station died"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    echo "run $run: the coin posted at the kill was told once"
done
echo "an NRI coin posted at the moment of a kill is on record once, three runs of three"
