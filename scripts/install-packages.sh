#!/usr/bin/env bash
# Installs the Debian packages the station builds and runs with, and what its demo and tests
# call. Quick when they are all there. Installed without recommended packages: whatever a
# program here needs is named below. Media plugins are left out on purpose: the station plays
# through Qt's FFmpeg back end, and runs silent where even that cannot work.
set -euo pipefail
packages=(
    # building
    cmake g++ make pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
    qt6-base-dev qt6-serialport-dev qt6-multimedia-dev
    # the e-invoice proof: its QR codes, the key of their encryption field, and the bar codes the
    # printer tests read back from the printed picture
    libqrencode-dev libssl-dev libzbar-dev
    # running: the window system plugins (X and off-screen), the screen's Chinese font
    qt6-qpa-plugins libqt6gui6 fonts-wqy-microhei
    # the receipts' fonts on the machine's printers (標楷體 and 新細明體), and the PDF text the
    # printer tests read back
    fonts-arphic-ukai fonts-arphic-uming poppler-utils
    # the demo and the real-window tests: a virtual display, a driver typing into it, and a look
    # at parts of the screenshots (the screen's clock changes every second); the window tests
    # read the display's stacking of the station's windows; the e-invoice demo reads the codes
    # of the printed invoice back (zbarimg)
    xvfb xdotool imagemagick libxcb1-dev zbar-tools
    # the fuzz harnesses: clang with libFuzzer and the sanitizers' run-time libraries
    clang libclang-rt-14-dev
    # the tests on the station's fixed ports, each in a network namespace of its own (ip,
    # unshare), and ps and kill to look after what the demo started
    iproute2 util-linux procps
    # the kills at an exact system call of the station's (a sum of refused reads killed at each
    # step of its writing)
    strace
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
