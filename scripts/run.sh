#!/bin/sh
# Installs what is missing, builds both programs, starts the stand-in contest site on a free
# loopback port and Kordaxi pointed at it, in a working folder of its own, and says how to start
# Confluo on the poller's logs. Ctrl-C stops the site and the poller.
#   BUILD_DIR         the build folder (build)
#   KORDAXI_WORK_DIR  the poller's working folder (run)
#   KORDAXI_NO_BUILD  when 1, runs the programs already built in BUILD_DIR, installing and
#                     building nothing
set -eu
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

BUILD_DIR="${BUILD_DIR:-build}"
if [ "${KORDAXI_NO_BUILD:-0}" != 1 ]; then
    scripts/install-deps.sh
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD_DIR" --parallel "$(nproc 2>/dev/null || echo 2)" --target Kordaxi Confluo contest-site
fi
case "$BUILD_DIR" in
    /*) ;;
    *) BUILD_DIR="$ROOT/$BUILD_DIR" ;;
esac

WORK_DIR="${KORDAXI_WORK_DIR:-$ROOT/run}"
mkdir -p "$WORK_DIR"

# The site's request log stays out of the working folder: Confluo lists every *.log there, and
# the site's is no log of the poller. One left there by an earlier run is moved out as well.
SITE_LOG="$BUILD_DIR/contest-site.log"
if [ -f "$WORK_DIR/contest-site.log" ]; then
    mv "$WORK_DIR/contest-site.log" "$BUILD_DIR/contest-site.earlier.log"
    echo "Moved an earlier run's site log out of $WORK_DIR to $BUILD_DIR/contest-site.earlier.log."
fi

SITE_OUT="$(mktemp)"
"$BUILD_DIR/tools/contest_site/contest-site" --port 0 --log "$SITE_LOG" >"$SITE_OUT" &
SITE_PID=$!
KORDAXI_PID=""
cleanup() {
    [ -n "$KORDAXI_PID" ] && kill "$KORDAXI_PID" 2>/dev/null && wait "$KORDAXI_PID" 2>/dev/null
    kill "$SITE_PID" 2>/dev/null && wait "$SITE_PID" 2>/dev/null
    rm -f "$SITE_OUT"
}
trap 'cleanup; exit 0' INT TERM
trap cleanup EXIT

# The site says which port it got on its first line.
i=0
while ! grep -q '^listening ' "$SITE_OUT" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 "$SITE_PID" 2>/dev/null; then
        echo "the stand-in contest site did not start" >&2
        exit 1
    fi
    sleep 0.05
done
ADDRESS="$(sed -n 's/^listening //p' "$SITE_OUT" | head -n 1)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "No display: Kordaxi runs offscreen."
fi

echo "Contest site: http://$ADDRESS/final (log: $SITE_LOG)"
echo "Kordaxi works in $WORK_DIR:"
echo "  main log:  $WORK_DIR/Kordaxi_Project.log"
echo "  delta log: $WORK_DIR/Kordaxi_Project_delta.log"
echo "The first reading comes one poll interval (10 s unless set) after the start."
echo "Confluo on these logs, from another terminal:"
echo "  cd '$WORK_DIR' && '$BUILD_DIR/merger/Confluo'"
echo "Ctrl-C stops both."

cd "$WORK_DIR"
KORDAXI_HOST="$ADDRESS" "$BUILD_DIR/poller/Kordaxi" &
KORDAXI_PID=$!
wait "$KORDAXI_PID" || true
KORDAXI_PID=""
