#!/usr/bin/env bash
# The real station run as an ordinary user (nobody) on program folders another user (root)
# prepared, as a kiosk PC's operator meets it: a Client.ini it cannot read, may not write, cut in
# mid-line or of binary junk; a folder it cannot write; a lock file another user left; a lock
# held by a running station. Only the held lock refuses the start; in every other folder the
# station comes up and keeps running, the site's Client.ini stays byte for byte as it was (owner
# and mode too), and what it could not read or write is said once.
#   site_files_as_another_user.sh PAYSTATION
# Exits 77 (skipped) when not run as root or setpriv is missing: only root can run the station as
# another user on root's files.
set -uo pipefail
station_bin=$1

# shellcheck source=../../scripts/demo_lib.sh
source "$(dirname "$0")/../../scripts/demo_lib.sh"

if [[ "$(id -u)" != 0 ]] || ! command -v setpriv >/dev/null; then
    echo "skipped: the test runs the station as nobody on root's files: it needs root and setpriv"
    exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
pids=()
finish() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAILED: $*"
    for log in "$work"/*.log; do echo "--- $log:"; tail -n 20 "$log"; done
    exit 1
}

site=$'[Server]\r\nIP=10.9.9.9\r\n[Client]\r\nMachineID=7\r\nParkName=SiteD\r\n'

# as_nobody HOME LOG: the station started as nobody off-screen on HOME; its pid in $station.
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -u DISPLAY -u WAYLAND_DISPLAY HOME=/nonexistent QT_QPA_PLATFORM=offscreen \
        "$station_bin" --home "$1" >"$2" 2>&1 &
    station=$!
    pids+=("$station")
}

listening() { (exec 3<>/dev/tcp/127.0.0.1/3520) 2>/dev/null; }

# said_once LOG TEXT: the station's console holds the text on exactly one line.
said_once() { [[ "$(grep -cF -- "$2" "$1")" == 1 ]]; }

# stamp FILE: the file's owner, mode and bytes.
stamp() { stat -c '%U %a' "$1"; sha256sum <"$1"; }

# runs CASE SAID...: the station on $work/CASE comes up (it listens on 3520, has shown its idle
# screen, a late step of the start-up, and is still there a moment later), says each text once,
# and its Client.ini is as it was (unless KEEP=0: a file the station may read and write gains
# the keys it lacks).
runs() {
    local name=$1 home="$work/$1" before
    shift
    before=$(stamp "$home/Client.ini")
    as_nobody "$home" "$work/$name.log"
    wait_for 30 "$name: the station to come up" listening ||
        fail "$name: the station did not come up"
    wait_for 20 "$name: the idle screen" log_has "$work/$name.log" "back at idle:" ||
        fail "$name: the start-up did not reach the idle screen"
    sleep 1
    kill -0 "$station" 2>/dev/null || fail "$name: the station ended"
    for text in "$@"; do
        said_once "$work/$name.log" "$text" || fail "$name: \"$text\" not said once"
    done
    if [[ "${KEEP:-1}" == 1 ]]; then
        [[ "$(stamp "$home/Client.ini")" == "$before" ]] || fail "$name: Client.ini changed"
    fi
    kill "$station"
    wait "$station" 2>/dev/null
    wait_for 10 "$name: port 3520 to be free" eval '! listening' || fail "$name: 3520 still taken"
    echo "$name: the station ran and said so once"
}

# folder CASE MODE: a program folder root owns, with its Client.ini.
folder() {
    mkdir -p "$work/$1" && chmod "$2" "$work/$1"
    printf '%s' "$site" >"$work/$1/Client.ini"
}

folder unreadable 777
chmod 000 "$work/unreadable/Client.ini"
runs unreadable "Client.ini cannot be read (Permission denied)"

folder read-only 777
chmod 444 "$work/read-only/Client.ini"
runs read-only "Client.ini cannot be written (Permission denied)"

# The next two the station may write, and does not.
folder cut-in-mid-line 777
printf 'CoinTi' >>"$work/cut-in-mid-line/Client.ini"
chown nobody "$work/cut-in-mid-line/Client.ini"
runs cut-in-mid-line "Client.ini line 6 cannot be read"

folder binary-junk 777
head -c 64 "$station_bin" >"$work/binary-junk/Client.ini"
chown nobody "$work/binary-junk/Client.ini"
runs binary-junk "Client.ini line 1"

folder unwritable-folder 755
runs unwritable-folder ".paystation.lock cannot be written" "Client.ini cannot be written" \
    "TWPay cannot be made"

folder stale-lock 777
chown nobody "$work/stale-lock/Client.ini"
: >"$work/stale-lock/.paystation.lock"
chmod 600 "$work/stale-lock/.paystation.lock"
KEEP=0 runs stale-lock ".paystation.lock cannot be written (Permission denied)"

# A lock held by a running station: the second start is refused at once, the first runs on.
folder held-lock 777
chown nobody "$work/held-lock/Client.ini"
as_nobody "$work/held-lock" "$work/first.log"
first=$station
wait_for 30 "the first station to come up" listening || fail "the first station did not come up"
as_nobody "$work/held-lock" "$work/second.log"
wait_for 20 "the second station to end" eval '! kill -0 '"$station"' 2>/dev/null' ||
    fail "the second station did not end"
wait "$station"
status=$?
[[ $status == 1 ]] || fail "the second station ended with $status, not 1"
grep -qF "系統已啟動..或是在背景執行中" "$work/second.log" || fail "the second station did not say why"
kill -0 "$first" 2>/dev/null || fail "the first station ended"
grep -qF "系統已啟動" "$work/first.log" && fail "the first station was refused"
echo "held-lock: the second station was refused, the first runs on"
echo "PASSED"
