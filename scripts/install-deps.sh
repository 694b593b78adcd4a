#!/bin/sh
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
set -eu

PACKAGES="cmake ninja-build g++ pkg-config openssl libssl-dev time libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation fonts-wine dpkg-dev file desktop-file-utils libqt6svg6 xvfb openbox clang-14 libclang-rt-14-dev"

# The desktop the programs expect: an opener for files, Qt's own Russian, the X client library,
# and the CA store that https hosts are verified against.
PACKAGES="$PACKAGES xdg-utils qt6-translations-l10n libxcb1-dev ca-certificates"
# A real web server for the poller's URL form to be tested against.
PACKAGES="$PACKAGES nginx-light"
# A real proxy for the fetch and the webhook to go through.
PACKAGES="$PACKAGES tinyproxy"
# Prometheus and promtool, which read what the metrics endpoint and the export write.
PACKAGES="$PACKAGES prometheus"
# The tz database: stamps are shown in local time by the zone's own rules, and the tests set
# zones with daylight saving and half-hour offsets.
PACKAGES="$PACKAGES tzdata"
# What the package test checks the .deb with.
PACKAGES="$PACKAGES lintian appstream man-db"
# The session bus the desktop notifications are tested on, and dbus-launch, which starts a bus
# for an X display that has none (a windowed start must leave no such bus behind).
PACKAGES="$PACKAGES dbus-daemon dbus-x11"
# The stand-in site compresses with zlib; the CSV export is read back by Python's csv module.
PACKAGES="$PACKAGES zlib1g-dev python3"
missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
