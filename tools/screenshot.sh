#!/bin/sh
# Takes the README's picture of Confluo's window: the program runs under Xvfb with a window
# manager, in a folder holding a few logs, and the screen is saved once it has settled.
#   sh tools/screenshot.sh [BUILD_DIR]      (writes resources/screenshots/calcFrm.png)
set -eu
cd "$(dirname "$0")/.."
REPO="$(pwd)"
BUILD_DIR="${1:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$REPO/$BUILD_DIR" ;; esac
OUT="$REPO/resources/screenshots/calcFrm.png"

for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 1
    }
done
cmake --build "$BUILD_DIR" --target Confluo screen-grab

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-shot-XXXXXX")"
PIDS=""
cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The folder Confluo lists: what a user has after a few runs of the poller on two machines.
mkdir -p "$WORK/logs" "$WORK/home" "$WORK/config" "$WORK/runtime"
chmod 700 "$WORK/runtime"
for name in Kordaxi_Project.log Kordaxi_Project_delta.log Kordaxi_Project_home.log \
    Kordaxi_Project_office.log Kordaxi_Project_delta_office.log notes.txt; do
    : >"$WORK/logs/$name"
done

# Waits until a file has something in it; the servers tell they are up that way.
wait_for() {
    tries=0
    until [ -s "$1" ]; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || { echo "$2 did not start" >&2; cat "$WORK"/*.txt >&2; exit 1; }
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 400x300x24 -br -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.txt" &
PIDS="$PIDS $!"
wait_for "$WORK/display" Xvfb
export DISPLAY=":$(cat "$WORK/display")"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
export QT_QPA_PLATFORM=xcb

# A title bar with the window's icon, caption and close button, as the window asks for. The
# program starts only once the window manager runs: one that maps a window while the manager is
# still starting may never be seen.
mkdir -p "$WORK/config/openbox"
sed 's|<titleLayout>[A-Z]*</titleLayout>|<titleLayout>NLC</titleLayout>|' \
    /etc/xdg/openbox/rc.xml >"$WORK/config/openbox/rc.xml"
openbox --sm-disable --startup "sh -c 'echo up >$WORK/wm-ready'" >"$WORK/openbox.txt" 2>&1 &
PIDS="$PIDS $!"
wait_for "$WORK/wm-ready" openbox

(cd "$WORK/logs" && exec "$BUILD_DIR/merger/Confluo" >"$WORK/confluo.txt" 2>&1) &
CONFLUO_PID=$!
PIDS="$PIDS $CONFLUO_PID"

mkdir -p "$(dirname "$OUT")"
"$BUILD_DIR/tools/screen_grab/screen-grab" "$OUT" || {
    cat "$WORK/confluo.txt" >&2
    exit 1
}
kill -TERM "$CONFLUO_PID"
wait "$CONFLUO_PID" || { echo "Confluo did not close in order" >&2; exit 1; }
echo "saved $OUT"
