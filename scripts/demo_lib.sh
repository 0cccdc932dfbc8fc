# Shared by the demo driver and the virtual-display test: waits that poll a condition with a
# limit, a virtual display on a free number, and the station's window found and focused.

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after
# SECONDS with a line naming WHAT. Before every try it runs the command named in WAIT_CHECK, if
# any (the caller's check that the programs it waits on are alive), and fails at once with it.
wait_for() {
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    while true; do
        if [[ -n "${WAIT_CHECK:-}" ]]; then "$WAIT_CHECK" || return 1; fi
        "$@" && return 0
        if ((SECONDS >= deadline)); then
            echo "gave up after ${limit} s waiting for: $what" >&2
            return 1
        fi
        sleep 0.1
    done
}

# log_has FILE TEXT: the file holds the text (fixed string).
log_has() { [[ -f "$1" ]] && grep -qF -- "$2" "$1"; }

# log_count FILE TEXT: how many lines hold the text.
log_count() {
    local n
    n=$(grep -cF -- "$2" "$1" 2>/dev/null)
    echo "${n:-0}"
}

# log_count_above FILE TEXT N: more than N lines of FILE hold TEXT. A count a Ctrl-C cut short
# (its command substitution ended before it printed) is 0, never an empty operand.
log_count_above() {
    local n
    n=$(log_count "$1" "$2")
    ((${n:-0} > $3))
}

# own_session: put before a command started in the background, runs it in a session of its own
# (in place, keeping its pid), out of reach of the terminal's Ctrl-C: whoever started it stops
# it, in the order the programs need (the station before its devices and its display).
own_session=(perl -MPOSIX -e 'POSIX::setsid(); exec @ARGV or die "cannot start $ARGV[0]: $!\n"')

# start_xvfb WORKDIR [SIZE]: starts Xvfb the size of the station's screen (or SIZE, such as
# 1600x1200) on a free display number, exports DISPLAY, and sets XVFB_PID. The number is chosen here, not by Xvfb: Xvfb's own choice
# looks only at the sockets it can bind, and one in a network namespace of its own (as the tests
# run) can bind those of a display that a server in another namespace has. So the choice is made
# under a lock shared by every start on the machine, taking a number that has no X lock file
# until the server is up and has made its own. The server never resets: by default it does when
# its last client leaves, and a program connecting during that reset (the station starting while
# a test's xdotool looks for its window and leaves) is turned away. It runs in a session of its
# own: whoever started it stops it after the programs on it, which would otherwise lose their
# display under them ("The X11 connection broke").
start_xvfb() {
    local dir=$1 size=${2:-1440x900} n=$((100 + RANDOM % 800)) tries guard
    exec {guard}>/tmp/.paystation-xvfb.lock
    flock "$guard"
    for ((tries = 0; tries < 50; tries++, n++)); do
        [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
        rm -f "$dir/xvfb.display"
        "${own_session[@]}" Xvfb ":$n" -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
            3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 {guard}>&- &
        XVFB_PID=$!
        local deadline=$((SECONDS + 10))
        until grep -qx "$n" "$dir/xvfb.display" 2>/dev/null; do
            kill -0 "$XVFB_PID" 2>/dev/null && ((SECONDS < deadline)) || break
            sleep 0.1
        done
        if grep -qx "$n" "$dir/xvfb.display" 2>/dev/null; then
            exec {guard}>&-
            export DISPLAY=":$n"
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    done
    exec {guard}>&-
    echo "no virtual display could be started; the last try said:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
}

# station_window PID: the id of the station's visible window, empty while there is none.
station_window() { xdotool search --all --onlyvisible --pid "$1" --name '' 2>/dev/null | head -n1; }

has_station_window() { [[ -n "$(station_window "$1")" ]]; }

# holds_focus WINDOW PID: the window, or another window of the station, has the keyboard. The
# station takes it itself when its main screen appears; nothing here gives it.
holds_focus() {
    local now
    now=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [[ "$now" == "$1" ]] || [[ "$(xdotool getwindowpid "$now" 2>/dev/null)" == "$2" ]]
}

# focus_station PID: waits for the station's window and for the station to take the keyboard
# (there is no window manager on a bare virtual display: the station sets the focus itself). A
# focus that cannot be confirmed is reported and the keys are sent all the same: whether they
# arrived is what the caller checks.
focus_station() {
    local pid=$1
    wait_for 20 "the station's window" has_station_window "$pid" || return 1
    STATION_WINDOW=$(station_window "$pid")
    wait_for 5 "the keyboard on the station's window" holds_focus "$STATION_WINDOW" "$pid" ||
        echo "the station's keyboard focus is not confirmed; typing all the same" >&2
    return 0
}

# click_on WINDOW X Y: a finger on the screen at X,Y (root pixels), where WINDOW is drawn. The
# window on top there takes the press, as on the kiosk; when that is not WINDOW the press would go
# to the wrong window, so it is not made: says which window lies there instead and returns 1.
click_on() {
    # shellcheck disable=SC2034  # X, Y and SCREEN are set by the pointer's location too
    local want=$1 x=$2 y=$3 X='' Y='' SCREEN='' WINDOW=''
    xdotool mousemove "$x" "$y" || return 1
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    if [[ "$WINDOW" != "$want" ]]; then
        echo "a click at $x,$y would land on window $WINDOW ($(xdotool getwindowname "$WINDOW" 2>/dev/null)), not on window $want ($(xdotool getwindowname "$want" 2>/dev/null))" >&2
        return 1
    fi
    xdotool click 1
}

# type_code PID LOG TEXT: types 1 2 3 4 Enter into the station's window until LOG holds TEXT.
# A window that has just appeared can still be settling (mapped again full screen, activated)
# when the first keys come; a code typed into it then is lost, as it would be for a driver who
# types before the screen is up. The code is typed again, at most twice more.
type_code() {
    local pid=$1 log=$2 text=$3 attempt
    for attempt in 1 2 3; do
        focus_station "$pid" || return 1
        echo "driver: types 1 2 3 4 Enter$( ((attempt > 1)) && echo ' again')"
        # The keypad's decimal point clears whatever part of an earlier try did arrive.
        ((attempt > 1)) && xdotool key KP_Decimal
        xdotool key --delay 50 1 2 3 4 Return
        wait_for 5 "the fee query" log_has "$log" "$text" && return 0
    done
    return 1
}

# The touch screen's keys as a finger finds them on the display: the touch screen lies at
# 512,360; its keypad at 8,104 in it; keys of 154 by 56 in rows 61 apart, columns 162 apart.
# touch_key KEY: one touch on KEY (0 to 9, del or ok).
touch_key() {
    local row col
    case $1 in
        [1-9]) row=$((($1 - 1) / 3)) col=$((($1 - 1) % 3)) ;;
        0) row=3 col=1 ;;
        del) row=3 col=0 ;;
        ok) row=3 col=2 ;;
        *) return 1 ;;
    esac
    xdotool mousemove $((512 + 16 + 162 * col + 77)) $((360 + 108 + 61 * row + 28)) click 1
}

# touch_code LOG TEXT: touches 1 2 3 4 and the confirm key until LOG holds TEXT; a try that was
# lost (the touch screen still coming up) is cleared with the delete key and made again.
touch_code() {
    local log=$1 text=$2 attempt key
    for attempt in 1 2 3; do
        echo "driver: touches 1 2 3 4 確認$( ((attempt > 1)) && echo ' again')"
        ((attempt > 1)) && touch_key del
        for key in 1 2 3 4 ok; do
            touch_key "$key"
            sleep 0.1
        done
        wait_for 5 "the fee query" log_has "$log" "$text" && return 0
    done
    return 1
}

# same_screen A B: two screenshots show the same below the title bar (whose clock moves on
# every second).
same_screen() {
    [[ -f "$1" && -f "$2" ]] || return 1
    local a b
    a=$(convert "$1" -crop +0+64 +repage -depth 8 rgb:- 2>/dev/null | md5sum) || return 1
    b=$(convert "$2" -crop +0+64 +repage -depth 8 rgb:- 2>/dev/null | md5sum) || return 1
    [[ "$a" == "$b" ]]
}
