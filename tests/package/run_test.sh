#!/bin/sh
# Runs the README's run command on the programs already built, until the poller has logged a
# reading from the stand-in site, stops it with SIGTERM, and checks that the working folder
# holds the poller's logs and no other *.log, so Confluo started there lists only those.
#   run_test.sh BUILD_DIR
set -eu

BUILD_DIR="$1"
SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-run-XXXXXX")"
RUN_PID=""
cleanup() {
    [ -n "$RUN_PID" ] && kill "$RUN_PID" 2>/dev/null && wait "$RUN_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/out.txt" ] && sed 's/^/  run.sh: /' "$WORK/out.txt" >&2
    exit 1
}

RUN_DIR="$WORK/run"
mkdir -p "$RUN_DIR" "$WORK/home" "$WORK/bin" "$WORK/config/Kordaxi"
# What an earlier run command left in the working folder.
echo "GET /final HTTP/1.1" >"$RUN_DIR/contest-site.log"
# An opener that opens nothing, and a poll every second.
printf '#!/bin/sh\nexit 0\n' >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"timer"=dword:00000001\r\n' \
    >"$WORK/config/Kordaxi/HKEY_CURRENT_USER.reg"

env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" PATH="$WORK/bin:$PATH" \
    QT_QPA_PLATFORM=offscreen KORDAXI_NO_BUILD=1 BUILD_DIR="$BUILD_DIR" \
    KORDAXI_WORK_DIR="$RUN_DIR" sh "$SOURCE_DIR/scripts/run.sh" >"$WORK/out.txt" 2>&1 &
RUN_PID=$!

i=0
until [ -s "$RUN_DIR/Kordaxi_Project.log" ]; do
    i=$((i + 1))
    kill -0 "$RUN_PID" 2>/dev/null || fail "the run command ended before the poller logged"
    [ $i -le 600 ] || fail "no reading logged within 60 s"
    sleep 0.1
done
kill -TERM "$RUN_PID"
wait "$RUN_PID" || fail "the run command did not end in order on SIGTERM"
RUN_PID=""

logs="$(cd "$RUN_DIR" && for f in *.log; do echo "$f"; done | LC_ALL=C sort | tr '\n' ' ')"
[ "$logs" = "Kordaxi_Project.log Kordaxi_Project_delta.log " ] ||
    fail "the working folder holds these *.log: $logs"
grep -q 'GET /final' "$BUILD_DIR/contest-site.log" ||
    fail "the site's request log is not in the build folder"
grep -q 'GET /final' "$BUILD_DIR/contest-site.earlier.log" ||
    fail "the earlier run's site log was not moved to the build folder"
# The command it gives for Confluo names the built program and the poller's folder.
confluo="$(sed -n "s/^  cd '\(.*\)' \&\& '\(.*\)'\$/\1|\2/p" "$WORK/out.txt")"
[ "${confluo%%|*}" = "$RUN_DIR" ] || fail "no Confluo command on the poller's folder: $confluo"
[ -x "${confluo#*|}" ] || fail "the Confluo it names is not built: ${confluo#*|}"
echo "ok: the working folder holds $logs"
