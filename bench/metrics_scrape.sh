#!/bin/bash
# Two headless pollers at a 1 s interval against the stand-in site for SECONDS (600 by
# default): one serving /metrics that a real Prometheus scrapes every second, one without
# metrics. Prints each poller's resident memory, peak, threads and CPU time at the start and
# the end, the scrape durations Prometheus recorded (median and maximum), a client's own
# timing of 1000 GETs on one kept connection, and the readings each poller logged.
#   bash bench/metrics_scrape.sh [SECONDS] [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
DUR="${1:-600}"
BUILD="$(cd "${2:-build}" && pwd)"
NAME=scrape
# shellcheck source=bench/metrics_common.sh
source bench/metrics_common.sh
METRICS="$(free_port)"
WEB="$(free_port)"
start_poller a --metrics "$METRICS"
A=$POLLER
start_poller b
B=$POLLER
start_prometheus
sleep 2
snap() {
    for p in $A $B; do
        [ "$p" = "$A" ] && name="scraped" || name="no metrics"
        awk -v when="$1" -v name="$name" -v cpu="$(awk '{print ($14 + $15) / 100}' "/proc/$p/stat")" \
            '/VmRSS/ {r = $2} /VmHWM/ {h = $2} /Threads/ {t = $2}
             END { printf "%-5s %-10s rss %d kB, peak %d kB, threads %d, cpu %.2f s\n",
                   when, name, r, h, t, cpu }' "/proc/$p/status"
    done
}
snap start
sleep "$DUR"
snap end
query() {
    python3 - "$WEB" "$1" <<'PY'
import json, sys, urllib.parse, urllib.request
url = "http://127.0.0.1:%s/api/v1/query?query=%s" % (sys.argv[1], urllib.parse.quote(sys.argv[2]))
result = json.load(urllib.request.urlopen(url))["data"]["result"]
print(sys.argv[2], [r["value"][1] for r in result])
PY
}
query "quantile_over_time(0.5, scrape_duration_seconds{job=\"kordaxi\"}[${DUR}s])"
query "max_over_time(scrape_duration_seconds{job=\"kordaxi\"}[${DUR}s])"
query "count_over_time(scrape_duration_seconds{job=\"kordaxi\"}[${DUR}s])"
query "min_over_time(up{job=\"kordaxi\"}[${DUR}s])"
python3 - "$METRICS" <<'PY'
import http.client, statistics, sys, time
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
ts = []
for _ in range(1000):
    t = time.perf_counter()
    c.request("GET", "/metrics")
    c.getresponse().read()
    ts.append(time.perf_counter() - t)
ts.sort()
print("1000 GETs on one connection: median %.0f us, p99 %.0f us, max %.0f us"
      % (statistics.median(ts) * 1e6, ts[989] * 1e6, ts[-1] * 1e6))
PY
echo "readings logged: scraped $(($(wc -l < "$D/a/Kordaxi_Project.log") - 1)), no metrics $(($(wc -l < "$D/b/Kordaxi_Project.log") - 1))"
