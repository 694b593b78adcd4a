#!/bin/bash
# A headless poller serving /metrics, and one client that pipelines GET /metrics on one
# connection for SECONDS (30 by default) and never reads an answer. Prints the poller's
# resident memory every 5 s, when the poller closed the client, and the memory after.
#   bash bench/metrics_pipeline.sh [SECONDS] [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
DUR="${1:-30}"
BUILD="$(cd "${2:-build}" && pwd)"
NAME=pipeline
# shellcheck source=bench/metrics_common.sh
source bench/metrics_common.sh
METRICS="$(free_port)"
start_poller a --metrics "$METRICS"
A=$POLLER
sleep 1
# Stops early should the poller pass 1.5 GB, so that the machine is not put at risk.
python3 - "$METRICS" "$DUR" "$A" <<'PY'
import socket, sys, time
port, dur, pid = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
def rss():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) // 1024
c = socket.create_connection(("127.0.0.1", port))
c.setblocking(False)
print("start: rss %d MB" % rss())
request = b"GET /metrics HTTP/1.1\r\nHost: pipeline\r\n\r\n"
start, report, sent, closed = time.monotonic(), 5, 0, None
while time.monotonic() - start < dur:
    try:
        sent += c.send(request)
    except BlockingIOError:
        time.sleep(0.001)
    except OSError:
        closed = time.monotonic() - start
        break
    if time.monotonic() - start >= report:
        print("%2d s: rss %d MB, %d MB of requests sent" % (report, rss(), sent >> 20))
        report += 5
    if rss() > 1500:
        print("stopped at %.1f s: rss %d MB" % (time.monotonic() - start, rss()))
        break
print("closed by the poller after %.1f s" % closed if closed else "not closed by the poller")
c.close()
time.sleep(2)
print("2 s after the close: rss %d MB" % rss())
PY
