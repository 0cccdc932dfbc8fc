#!/usr/bin/env bash
# Installs the Debian packages the station builds and runs with. Quick when they are all there.
set -euo pipefail
packages=(
    cmake g++ make pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
    qt6-base-dev qt6-serialport-dev qt6-multimedia-dev qt6-qpa-plugins
    fonts-wqy-microhei
    xvfb xdotool
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
