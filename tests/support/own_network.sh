#!/usr/bin/env bash
# Runs a test in a network namespace of its own, loopback up, so that the station's fixed ports
# (the car park's 3515, the station's 3520) are its own: another test run or a demo on this
# machine cannot take them, and the test takes them from nobody.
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
if [[ "$(id -u)" == 0 ]] && unshare -n true 2>/dev/null; then
    how=(unshare -n)
elif unshare -r -n true 2>/dev/null; then
    how=(unshare -r -n)
else
    echo "skipped: cannot make a network namespace here (not root, and user namespaces are not" \
        "allowed); the test needs ports 3515 and 3520 to itself"
    exit 77
fi
export PS_OWN_NETWORK=1
# shellcheck disable=SC2016
exec "${how[@]}" -- bash -c 'ip link set lo up || exit 1; exec "$@"' own_network "$@"
