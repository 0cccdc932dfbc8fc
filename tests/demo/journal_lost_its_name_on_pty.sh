#!/usr/bin/env bash
# The real station's open-payment journal loses its name while the station runs: after a first
# payment, PayOpen is deleted, or replaced by a symbolic or a hard link to a file outside the
# program folder. A payment then takes 200 (fee 1,000) and the station is killed with SIGKILL.
# The restarted station takes the payment back with its 200 and reports it once, when its
# countdown runs out ("PayInfo?<code>?200?..."); the file outside keeps its bytes; the station
# said the journal was written anew.
#   journal_lost_its_name_on_pty.sh PAYSTATION PAYSTATION_SIM [opening|paying|folder|loop]
# opening (the default): the name is lost before the payment opens. paying: while it takes its
# coins, deleted before every coin, or deleted or replaced by a link once after the first.
# folder: after the payment's one coin of 50, a folder made in the journal's place, the kill 8 s
# later and the folder (if still there) removed before the restart: the 50 is reported once.
# loop: the name deleted, or replaced by a symbolic or a hard link, every 50 ms from the first coin
# up to the kill 2 s after the last; no more than ten files are kept aside (PayOpen.bad...).
set -uo pipefail
station_bin=$1
sim_bin=$2
moment=${3:-opening}

# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# What stood at PayOpen goes, and the case's link, if any, takes its place.
lose_the_name() {
    rm -f "$home/PayOpen"
    case $1 in
    symbolic*) ln -s "$outside/site.txt" "$home/PayOpen" ;;
    hard*) ln "$outside/site.txt" "$home/PayOpen" ;;
    folder*) mkdir "$home/PayOpen" ;;
    esac 2>/dev/null
}

run_case() {
    local name=$1 code=$2 when=${3:-opening}
    home="$work/$name"
    outside="$work/outside-$name"
    mkdir -p "$home" "$outside"
    printf 'the site own file\r\n' >"$outside/site.txt"
    hopper_site "$home" "$work/car-park-$name"
    start_car_park "$home" --open-payment "${code}A" --space-unanswered
    start_station "$home"
    wait_for 20 "the first payment to open" log_has "$work/sim.log" \
        "coin acceptor (50 dollars): switched on" || fail "$name: the first payment did not open"
    kill -USR1 "$sim"
    wait_for 20 "the first report" log_has "$work/sim.log" "car park received: PayInfo?${code}A?" ||
        fail "$name: the first payment was not reported"
    wait_for 20 "the first change" log_has "$work/sim.log" "car park received: AddCoinLog?20?${code}A?" ||
        fail "$name: the first change was not reported"
    [[ -f "$home/PayOpen" ]] || fail "$name: no journal after the first payment"
    [[ $when == opening ]] && lose_the_name "$name"
    local mark
    mark=$(log_lines "$work/sim.log")
    echo "server StartPay?${code}B?125?停車費?1000?0?1?0?0?2026/01/01 07:00:00?OK" >&3
    wait_for 10 "the second payment to open" log_has_after "$work/sim.log" "$mark" \
        "coin acceptor (50 dollars): switched on" || fail "$name: the second payment did not open"
    local coins=4 loop=
    [[ $when == folder ]] && coins=1
    for ((coin = 1; coin <= coins; coin++)); do
        [[ $when == every ]] && lose_the_name "$name"
        kill -USR1 "$sim"
        if [[ $when != every && $when != opening && $coin == 1 ]]; then
            wait_for 10 "the first coin in the coin log" coins_logged "${code}B" 1 ||
                fail_with_logs "$name: the first coin was not credited"
            if [[ $when == loop ]]; then
                # Taken again and again, up to the kill.
                (while :; do lose_the_name "$name"; sleep 0.05; done) &
                loop=$!
            else
                lose_the_name "$name"
            fi
        fi
        sleep 0.7
    done
    wait_for 15 "the coins in the coin log" coins_logged "${code}B" "$coins" ||
        fail_with_logs "$name: the coins were not credited"
    case $when in
    folder) sleep 8 ;;
    loop) sleep 2 ;;
    esac
    kill -KILL "$station"
    wait "$station" 2>/dev/null
    if [[ -n $loop ]]; then
        kill "$loop"
        wait "$loop" 2>/dev/null
    fi
    local aside
    aside=$(find "$home" -maxdepth 1 -name 'PayOpen.bad*' | wc -l)
    ((aside <= 10)) || fail_with_logs "$name: $aside files kept aside, past the bound of ten"
    [[ -d $home/PayOpen && ! -L $home/PayOpen ]] && rmdir "$home/PayOpen"
    local paid=$((coins * 50))
    echo "$name: station killed with $paid in, $aside files kept aside"

    mark=$(log_lines "$work/sim.log")
    start_station "$home"
    wait_for 30 "the restarted station" log_has_after "$work/sim.log" "$mark" \
        "car park received: Space?OK" || fail "$name: the restarted station never reached the car park"
    # Taken back with its 200, the payment runs its countdown out and is reported.
    wait_for 60 "the payment's report" grep -qE "car park received: PayInfo2?\?${code}B\?${paid}\?" \
        "$work/sim.log" || fail_with_logs "$name: the $paid was never reported"
    kill "$station" "$sim" 2>/dev/null
    wait "$station" "$sim" 2>/dev/null
    exec 3>&-

    [[ "$(cat "$outside/site.txt")" == "the site own file"$'\r' ]] ||
        fail "$name: the file outside was written"
    local errors
    errors=$(iconv -f BIG5 -t UTF-8 "$home"/Log/Err*.LOG 2>/dev/null)
    grep -qF "PayOpen lost its name" <<<"$errors" || fail_with_logs "$name: the lost name was not said"
    (($(grep -cE "car park received: PayInfo2?\?${code}B\?" "$work/sim.log") == 1)) ||
        fail_with_logs "$name: the payment was reported more than once"
    grep -E "car park received: PayInfo2?\?${code}B\?" "$work/sim.log" | sed "s/^/$name: /"
    grep -F -e "${code}B" -e "PayOpen" -e "RecoverOpenPayment" <<<"$errors" | cut -c1-220 | sed "s/^/$name: /"
}
# The day's coin log holds at least N lines of the payment's coins.
coins_logged() { (($(cat "$home"/PayLog/*.Log 2>/dev/null | grep -cF "$1") >= $2)); }

if [[ $moment == folder ]]; then
    run_case folder G folder
    echo "the payment whose journal's name a folder took up to the kill was reported by the restart"
elif [[ $moment == loop ]]; then
    run_case deleted-loop J loop
    run_case symbolic-loop K loop
    run_case hard-loop M loop
    echo "the payment whose journal's name was taken every 50 ms up to the kill was reported by the restart, three times"
elif [[ $moment == paying ]]; then
    run_case deleted-every E every
    run_case deleted-first F first
    run_case symbolic-first L first
    echo "the payment whose journal lost its name while it took coins was found by the restart, three times"
else
    run_case deleted D
    run_case symbolic S
    run_case hard H
    echo "the payment after the journal lost its name was found by the restart, three times"
fi
