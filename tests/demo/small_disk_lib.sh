# Shared by the tests of the real station on a small disk: sourced first, it runs the test again in
# a mount namespace of its own (root only; skipped elsewhere), so that nothing it mounts reaches
# the rest of the machine; then real_station_lib.sh, and mount_small_disk mounts the disk.
#   source small_disk_lib.sh   (after setting station_bin and sim_bin)

if [[ -z "${PS_OWN_MOUNTS:-}" ]]; then
    if ((EUID != 0)) || ! command -v unshare >/dev/null; then
        echo "skipped: a mount namespace of its own needs root and unshare"
        exit 77
    fi
    PS_OWN_MOUNTS=1 exec unshare -m --propagation private "$0" "$@"
fi

# shellcheck source=real_station_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/real_station_lib.sh"
export QT_QPA_PLATFORM=offscreen

# mount_small_disk: a 400 kB tmpfs at $disk, unmounted before the work folder goes.
mount_small_disk() {
    disk="$work/disk"
    mkdir -p "$disk"
    mount -t tmpfs -o size=400k tmpfs "$disk" || fail "no tmpfs"
    trap 'status=$?; umount -l "$disk" 2>/dev/null; (exit $status); finish' EXIT
}
