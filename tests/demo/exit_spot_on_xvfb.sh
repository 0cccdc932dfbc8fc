#!/usr/bin/env bash
# The real station on a virtual display: a click on the operator's exit spot near the top of the
# main screen (xdotool, a real pointer click) ends the station with exit status 0, as Esc does;
# its stop asks for the size the display had at the start in full colour on the 24-bit display.
# The display is not of the size the station asks for at its start, so that a stop asking that
# size again is told apart.
#   exit_spot_on_xvfb.sh PAYSTATION
# Exits 77 (skipped) when Xvfb or xdotool is missing.
set -uo pipefail
station_bin=$1
sim_bin=
# shellcheck source=real_station_lib.sh
source "$(dirname "$0")/real_station_lib.sh"

# The exit spot's middle on the main screen, in pixels: it lies at 450, 390 twips and is 135
# twips square, 15 twips to the pixel.
spot_x=$((450 / 15 + 135 / 15 / 2))
spot_y=$((390 / 15 + 135 / 15 / 2))

# Larger than the station's screen: the whole main screen, its exit spot too, is on it.
display_size=1600x1200
start_display "$display_size"
home="$work/home"
mkdir -p "$home"
# No car park is needed: the station comes up without one and keeps trying.
start_station "$home"

running() { kill -0 "$station" 2>/dev/null; }
ended() { ! running; }

# A window that has just appeared can still be settling (made again full screen and on top, under
# a new window id) when it is measured or clicked; the click is given again, at most four times
# more, while the station runs.
for attempt in 1 2 3 4 5; do
    running || break
    focus_station "$station" || fail "the station's window did not appear"
    X= Y=
    eval "$(xdotool getwindowgeometry --shell "$STATION_WINDOW" 2>/dev/null)"
    if [[ -z "$X" || -z "$Y" ]]; then
        sleep 0.5  # the window went away while it was measured: it is being made again
        continue
    fi
    click_on "$STATION_WINDOW" "$((X + spot_x))" "$((Y + spot_y))" ||
        fail "the exit spot is not on top where the main screen draws it"
    wait_for 5 "the station to end after the click on the exit spot (try $attempt)" ended && break
done
running && fail "the station still runs after the clicks on the exit spot"

wait "$station"
status=$?
# Ended and reaped: nothing of it is left for the clean-up to stop.
for i in "${!pids[@]}"; do [[ "${pids[$i]}" == "$station" ]] && unset 'pids[i]'; done
((status == 0)) || fail "the station ended with status $status, not 0"
grep -qx "stopping" "$work/station.log" && fail "the station was stopped by a signal"
# The start asks for the station's own mode, which the display does not run: said once. The stop
# asks for the size the display had at the start (in full colour though the virtual display is 24
# bits deep): nothing to say.
for asked in "1440x900 1 the start" "$display_size 0 the stop"; do
    read -r mode want when <<<"$asked"
    n=$(log_count "$work/station.log" "display mode $mode at 32 bits asked")
    ((n == want)) || fail "$mode at 32 bits asked $n times, not $want (at $when)"
done
echo "the exit spot ended the station with status 0"
