# Sourced by the metrics benchmarks (bash): a scratch folder D, the processes ended at the exit
# (PIDS), free_port, settings with a one-second interval in D/cfg, and the stand-in site started,
# its host:port in SITE, start_poller FOLDER ARGS... for a headless poller there (its pid in
# POLLER), and start_prometheus to scrape 127.0.0.1:$METRICS every second (its API on $WEB).
# Needs BUILD (the build folder) and NAME (for the scratch folder's name).
D="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-$NAME-XXXXXX")"
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$D"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mkdir -p "$D/cfg/Kordaxi"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"timer"=dword:00000001\r\n' \
    > "$D/cfg/Kordaxi/HKEY_CURRENT_USER.reg"
"$BUILD/tools/contest_site/contest-site" --port 0 --seed 7 --log "$D/site.log" > "$D/site.out" &
PIDS+=($!)
for _ in $(seq 50); do grep -q listening "$D/site.out" && break; sleep 0.1; done
SITE="$(sed -n 's/listening //p' "$D/site.out")"
start_poller() {
    local folder="$1"
    shift
    mkdir -p "$D/$folder"
    (cd "$D/$folder" && XDG_CONFIG_HOME="$D/cfg" HOME="$D" KORDAXI_HOST="$SITE" \
        exec "$BUILD/poller/Kordaxi" --headless "$@" > out 2> err) &
    POLLER=$!
    PIDS+=($POLLER)
}
start_prometheus() {
    cat > "$D/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: kordaxi
    static_configs:
      - targets: ['127.0.0.1:$METRICS']
YML
    prometheus --config.file="$D/prometheus.yml" --storage.tsdb.path="$D/tsdb" \
        --web.listen-address="127.0.0.1:$WEB" > "$D/prometheus.out" 2>&1 &
    PIDS+=($!)
}
