#!/usr/bin/env bash
# Runs a test in a network namespace of its own, loopback up, so that the station's fixed ports
# (the car park's 3515, the station's 3520) are its own: another test run or a demo on this
# machine cannot take them, and the test takes them from nobody. As root, its pseudo-terminals
# and their device locks are its own too: a station of another run, still opening the paths its
# devices had, neither locks nor reads the ones this run's simulator was given under those names.
#   own_network.sh COMMAND [ARGS...]
# Exits 77 (skipped, with the reason) where no namespace can be made: not root and no user
# namespaces, or unshare or ip missing.
set -uo pipefail

if [[ "${PS_OWN_NETWORK:-}" == 1 ]]; then
    exec "$@"  # already inside one
fi
for tool in unshare ip; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/install-packages.sh installs it); the test" \
            "needs ports 3515 and 3520 in a network namespace of its own"
        exit 77
    fi
done
# As root a plain network namespace; otherwise one inside a user namespace, where the kernel
# allows unprivileged ones.
own_devices=0
if [[ "$(id -u)" == 0 ]] && unshare -n -m true 2>/dev/null; then
    how=(unshare -n -m)
    own_devices=1
elif [[ "$(id -u)" == 0 ]] && unshare -n true 2>/dev/null; then
    how=(unshare -n)
elif unshare -r -n true 2>/dev/null; then
    how=(unshare -r -n)
else
    echo "skipped: cannot make a network namespace here (not root, and user namespaces are not" \
        "allowed); the test needs ports 3515 and 3520 to itself"
    exit 77
fi
export PS_OWN_NETWORK=1
# A new instance of the pseudo-terminals' file system and an empty lock folder, in the mount
# namespace (private: nothing of it reaches the machine's). Where they cannot be mounted the run
# shares the machine's, as before.
# shellcheck disable=SC2016
devices='mount -t devpts -o newinstance,ptmxmode=0666,mode=600 devpts /dev/pts &&
    mount --bind /dev/pts/ptmx /dev/ptmx && mount -t tmpfs -o mode=1777 tmpfs /run/lock ||
    echo "own_network: the machine'"'"'s pseudo-terminals and device locks are shared" >&2'
((own_devices)) || devices=:
# shellcheck disable=SC2016
exec "${how[@]}" -- bash -c "ip link set lo up || exit 1; $devices; "'exec "$@"' own_network "$@"
