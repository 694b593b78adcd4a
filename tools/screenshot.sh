#!/bin/sh
# Takes the README's pictures: each program runs under Xvfb with a window manager, with the
# fonts and translations it finds installed, and the screen is saved once it has settled.
#   sh tools/screenshot.sh [BUILD_DIR]
# writes resources/screenshots/kordaxi.png (the poller against the stand-in site),
# kordaxi-error.png (the poller against the site over TLS with a certificate nobody vouches for,
# the status label's tooltip holding the whole reason), chart.png (the chart window on the time axis, with a picked sample in the detail window) and
# calcFrm.png (Confluo's window over a folder of logs).
set -eu
cd "$(dirname "$0")/.."
REPO="$(pwd)"
BUILD_DIR="${1:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$REPO/$BUILD_DIR" ;; esac
SHOTS="$REPO/resources/screenshots"

for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "$tool is missing: run scripts/install-deps.sh" >&2
        exit 1
    }
done
cmake --build "$BUILD_DIR" --target Kordaxi Confluo contest-site screen-grab screen-scene

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-shot-XXXXXX")"
PIDS=""
cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Waits until a file has something in it; the servers tell they are up that way.
wait_for() {
    tries=0
    until [ -s "$1" ]; do
        tries=$((tries + 1))
        [ $tries -le 150 ] || { echo "$2 did not start" >&2; cat "$WORK"/*.txt >&2; exit 1; }
        sleep 0.1
    done
}

mkdir -p "$WORK/home" "$WORK/config/Kordaxi" "$WORK/runtime" "$WORK/bin"
chmod 700 "$WORK/runtime"
Xvfb -displayfd 3 -screen 0 960x480x24 -br -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.txt" &
PIDS="$PIDS $!"
wait_for "$WORK/display" Xvfb
export DISPLAY=":$(cat "$WORK/display")"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
export QT_QPA_PLATFORM=xcb TZ=MSK-3
# The readme is opened by nothing: no viewer window over the picture.
printf '#!/bin/sh\nexit 0\n' >"$WORK/bin/xdg-open"
chmod 700 "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"

# A title bar with the window's icon, caption and close button, as the window asks for. The
# programs start only once the window manager runs: one that maps a window while the manager is
# still starting may never be seen.
mkdir -p "$WORK/config/openbox"
sed 's|<titleLayout>[A-Z]*</titleLayout>|<titleLayout>NLC</titleLayout>|' \
    /etc/xdg/openbox/rc.xml >"$WORK/config/openbox/rc.xml"
openbox --sm-disable --startup "sh -c 'echo up >$WORK/wm-ready'" >"$WORK/openbox.txt" 2>&1 &
PIDS="$PIDS $!"
wait_for "$WORK/wm-ready" openbox

# Fills a file once another holds a line with the text, for shoot to wait on.
relay() {
    (
        until grep -q "$2" "$1" 2>/dev/null; do sleep 0.1; done
        echo up >"$3"
    ) &
    PIDS="$PIDS $!"
}

# shoot NAME FOLDER READY-FILE COMMAND...: runs the command in the folder, waits for the file to
# fill, saves the settled screen as NAME.png and ends the program as the system would. With
# HOVER="X Y" the pointer rests there (from the top left of the picture) before it is taken.
shoot() {
    name="$1" folder="$2" ready="$3"
    shift 3
    (cd "$folder" && exec "$@" >"$WORK/$name.txt" 2>&1) &
    pid=$!
    PIDS="$PIDS $pid"
    wait_for "$ready" "$name"
    # shellcheck disable=SC2086
    "$BUILD_DIR/tools/screen_grab/screen-grab" "$SHOTS/$name.png" ${HOVER:-} || {
        cat "$WORK/$name.txt" >&2
        exit 1
    }
    kill -TERM "$pid"
    wait "$pid" || true
    echo "saved $SHOTS/$name.png"
}
mkdir -p "$SHOTS"

# Kordaxi after its first reading of the stand-in site, five seconds after the start; the next
# comes five seconds later, long after the screen has settled.
mkdir -p "$WORK/poller"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"timer"=dword:00000005\r\n\r\n' \
    >"$WORK/config/Kordaxi/HKEY_CURRENT_USER.reg"
"$BUILD_DIR/tools/contest_site/contest-site" --port 0 --seed 3 --log "$WORK/site-log.txt" \
    >"$WORK/site.txt" 2>&1 &
PIDS="$PIDS $!"
wait_for "$WORK/site.txt" contest-site
KORDAXI_HOST="$(sed -n 's/^listening //p' "$WORK/site.txt")" \
    shoot kordaxi "$WORK/poller" "$WORK/poller/Kordaxi_Project.log" \
    "$BUILD_DIR/poller/Kordaxi"

# The same against the site over TLS, its certificate signed by a CA the poller does not know:
# the fetch ends with the reason, cut at the label's edge and whole in the label's tooltip.
mkdir -p "$WORK/tls" "$WORK/poller-tls"
(
    cd "$WORK/tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -keyout ca.key -out ca.pem -subj /CN=test-ca \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout site.key -out site.csr -subj /CN=127.0.0.1
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >site.ext
    openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile site.ext -out site.pem
) >"$WORK/openssl.txt" 2>&1
"$BUILD_DIR/tools/contest_site/contest-site" --port 0 --seed 3 --log "$WORK/tls-site-log.txt" \
    --tls "$WORK/tls/site.pem" "$WORK/tls/site.key" >"$WORK/tls-site.txt" 2>&1 &
PIDS="$PIDS $!"
wait_for "$WORK/tls-site.txt" contest-site
# The pointer rests on the status label, a line below the frame's title.
relay "$WORK/tls-site-log.txt" "TLS handshake failed" "$WORK/tls-refused"
HOVER="120 62" KORDAXI_HOST="https://$(sed -n 's/^listening //p' "$WORK/tls-site.txt")" \
    shoot kordaxi-error "$WORK/poller-tls" "$WORK/tls-refused" \
    "$BUILD_DIR/poller/Kordaxi"
unset HOVER

mkdir -p "$WORK/chart"
shoot chart "$WORK/chart" "$WORK/chart/Kordaxi_Project_delta.log" \
    "$BUILD_DIR/tools/screen_scene/screen-scene"

# The folder Confluo lists: what a user has after a few runs of the poller on two machines.
mkdir -p "$WORK/logs"
for name in Kordaxi_Project.log Kordaxi_Project_delta.log Kordaxi_Project_home.log \
    Kordaxi_Project_office.log Kordaxi_Project_delta_office.log notes.txt; do
    : >"$WORK/logs/$name"
done
echo up >"$WORK/logs-ready"
shoot calcFrm "$WORK/logs" "$WORK/logs-ready" "$BUILD_DIR/merger/Confluo"
