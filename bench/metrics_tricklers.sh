#!/bin/bash
# A headless poller serving /metrics, scraped every second by a real Prometheus while CLIENTS
# (100 by default) trickling clients hold connections for SECONDS (60 by default): each
# connects, sends a byte of a request every half second and never ends it, and connects again
# as soon as it is closed. Prints the scrapes Prometheus made and how many were answered, the
# tricklers' connections and bytes, and the poller's resident memory and readings logged.
#   bash bench/metrics_tricklers.sh [SECONDS] [CLIENTS] [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
DUR="${1:-60}"
CLIENTS="${2:-100}"
BUILD="$(cd "${3:-build}" && pwd)"
NAME=tricklers
# shellcheck source=bench/metrics_common.sh
source bench/metrics_common.sh
METRICS="$(free_port)"
WEB="$(free_port)"
start_poller a --metrics "$METRICS"
A=$POLLER
sleep 1
python3 - "$METRICS" "$DUR" "$CLIENTS" > "$D/tricklers.out" <<'PY' &
import selectors, socket, sys, time
port, dur, n = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
request = b"GET /metrics HTTP/1.1\r\nHost: trickle\r\nX-Trickle: " + b"x" * 100000
sel = selectors.DefaultSelector()
clients = {}
connections = sent = 0
def connect():
    global connections
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    clients[s] = [0, time.monotonic()]
    sel.register(s, selectors.EVENT_READ)
    connections += 1
for _ in range(n):
    connect()
end = time.monotonic() + dur
while time.monotonic() < end:
    for key, _ in sel.select(0.05):
        s = key.fileobj
        try:
            gone = s.recv(4096) == b""
        except (BlockingIOError, InterruptedError):
            gone = False
        except OSError:
            gone = True
        if gone:
            sel.unregister(s)
            del clients[s]
            s.close()
            connect()
    now = time.monotonic()
    for s, c in list(clients.items()):
        if now >= c[1]:
            try:
                sent += s.send(request[c[0]:c[0] + 1])
                c[0] += 1
            except OSError:
                pass
            c[1] = now + 0.5
print("tricklers: %d clients, %d connections in %.0f s, %d bytes sent" % (n, connections, dur, sent))
PY
T=$!
PIDS+=($T)
sleep 1
start_prometheus
START=$(date +%s)
wait $T || true
ELAPSED=$(( $(date +%s) - START ))
cat "$D/tricklers.out"
python3 - "$WEB" "$ELAPSED" <<'PY'
import json, sys, time, urllib.parse, urllib.request
at = time.time()
def query(q):
    url = "http://127.0.0.1:%s/api/v1/query?time=%f&query=%s" % (sys.argv[1], at, urllib.parse.quote(q))
    result = json.load(urllib.request.urlopen(url))["data"]["result"]
    return result[0]["value"][1] if result else "0"
window = 'up{job="kordaxi"}[%ss]' % sys.argv[2]
print("scrapes made by Prometheus in %s s: %s, answered: %s"
      % (sys.argv[2], query("count_over_time(%s)" % window), query("sum_over_time(%s)" % window)))
PY
python3 - "$WEB" <<'PY'
import json, sys, urllib.request
for t in json.load(urllib.request.urlopen("http://127.0.0.1:%s/api/v1/targets" % sys.argv[1]))["data"]["activeTargets"]:
    print("last scrape:", t["health"], t["lastError"] or "no error")
PY
awk -v cpu="$(awk '{print ($14 + $15) / 100}' "/proc/$A/stat")" '/VmRSS/ {r = $2} /VmHWM/ {h = $2}
    END { printf "poller: rss %d kB, peak %d kB, cpu %.1f s\n", r, h, cpu }' "/proc/$A/status"
echo "readings logged: $(($(wc -l < "$D/a/Kordaxi_Project.log") - 1))"
