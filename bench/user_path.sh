#!/bin/sh
# What the user starts, each run a fresh process, on all cores and pinned to CPUs 0 and 1,
# RUNS runs a row (10 by default): the median with the spread (fastest to slowest) beside a
# floor timed the same way, and the ratio of the medians.
#   sh bench/user_path.sh BUILD_DIR [--quick] [--runs N]
# - `Confluo FILE.log` until its chart window ("Дельта график") is mapped, beside `wc -l FILE.log`;
# - `Kordaxi` until its window is mapped, in a folder with a delta log, beside the same start in
#   an empty folder;
# - `Confluo --merge` of four main logs, four pollers of one contest that overlap and repeat and
#   four independent walks, beside the durable-write floor (the logs read, as many bytes as the
#   merge wrote written, synced and renamed).
# The windows go to an Xvfb of their own, on a display it picks; bench/map_time stops the clock
# on the window's MapNotify. --quick: a tenth of the data. KORDAXI and CONFLUO name other builds
# of the programs to time (an earlier commit's, say); ROWS picks some of "confluo kordaxi merge".
set -eu
BUILD_DIR="$1"
shift
RUNS=10
SCALE=1
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) SCALE=10 ;;
        --runs) RUNS="$2"; shift ;;
    esac
    shift
done
BIN="$(cd "$BUILD_DIR" && pwd)"
TIMER="$BIN/bench/map_time"
KORDAXI="${KORDAXI:-$BIN/poller/Kordaxi}"
CONFLUO="${CONFLUO:-$BIN/merger/Confluo}"
ROWS="${ROWS:-confluo kordaxi merge}"
has() { case " $ROWS " in *" $1 "*) return 0 ;; esac; return 1; }
WORK="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-user-path-XXXXXX")"
XVFB_PID=""
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

command -v Xvfb >/dev/null || { echo "Xvfb is missing: sh scripts/install-deps.sh" >&2; exit 1; }
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: $(cat "$WORK/xvfb.log")" >&2; exit 1; }
DISPLAY=":$(cat "$WORK/display")"
export DISPLAY
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$WORK/bin"
chmod 700 "$XDG_RUNTIME_DIR"
# The readme is opened at the first start; here nothing opens it. The poller asks the discard
# port of loopback, which refuses, and its first poll comes ten seconds after the start anyway.
printf '#!/bin/sh\nexit 0\n' >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
PATH="$WORK/bin:$PATH"
export KORDAXI_HOST=127.0.0.1:9

M6=$((1000000 / SCALE))
M7=$((10000000 / SCALE))
MERGE_LINES=$((1000000 / SCALE))
for n in $M6 $M7; do
    mkdir -p "$WORK/k$n" "$WORK/c$n"
    "$BIN/bench/load_log" --make "$n" "$WORK/k$n/Kordaxi_Project_delta.log" >/dev/null
    ln "$WORK/k$n/Kordaxi_Project_delta.log" "$WORK/c$n/FILE.log"
done
mkdir -p "$WORK/empty" "$WORK/walks" "$WORK/pollers" "$WORK/header"
printf 'header\r\n' >"$WORK/header/FILE.log"
"$BIN/bench/merge_driver" make "$WORK/walks" "$MERGE_LINES"
"$BIN/bench/merge_driver" make "$WORK/pollers" "$MERGE_LINES" pollers

MB() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
echo "$(nproc) cores; Xvfb on $DISPLAY; $RUNS runs a row; delta logs of $M6 and $M7 samples" \
    "($(MB "$(stat -c %s "$WORK/k$M6/Kordaxi_Project_delta.log")")," \
    "$(MB "$(stat -c %s "$WORK/k$M7/Kordaxi_Project_delta.log")")); four main logs of" \
    "$MERGE_LINES lines: walks $(MB "$(cat "$WORK"/walks/main*.log | wc -c)")," \
    "pollers $(MB "$(cat "$WORK"/pollers/main*.log | wc -c)")"
echo
echo "| what the user starts | cores | ours: median (spread) | ours peak | floor | floor: median (spread) | ratio of medians | goal | met |"
echo "|---|---|---|---|---|---|---|---|---|"

# time DIR CPUS ARGS...: "MEDIAN MIN MAX RUNS PEAK" of map_time run in DIR.
measure() {
    dir="$1" cpus="$2"
    shift 2
    if [ "$cpus" = all ]; then
        (cd "$dir" && "$TIMER" --runs "$RUNS" "$@")
    else
        (cd "$dir" && "$TIMER" --runs "$RUNS" --cpus "$cpus" "$@")
    fi
}
# row WHAT CORES OURS FLOOR_NAME FLOOR GOAL
row() {
    echo "$3|$5" | awk -F'|' -v what="$1" -v cores="$2" -v fname="$4" -v goal="$6" '{
        split($1, o, " "); split($2, f, " ")
        ratio = o[1] / f[1]
        met = goal == "" ? "" : (ratio <= goal + 0) ? "met" : "MISSED"
        shown = goal == "" ? "" : "<= " goal "x"
        runs = (o[4] == f[4]) ? o[4] " runs" : o[4] " / " f[4] " runs"
        printf "| %s | %s | %.0f ms (%.0f–%.0f) | %.0f MiB | %s | %.0f ms (%.0f–%.0f), %s | %.2fx | %s | %s |\n",
            what, cores, o[1], o[2], o[3], o[5], fname, f[1], f[2], f[3], runs, ratio, shown, met
    }'
}

for cpus in all 0,1; do
    if [ "$cpus" = all ]; then cores="$(nproc) (all)"; else cores="2 ($cpus)"; fi
    for n in $M6 $M7; do
        has confluo || continue
        if [ "$n" = "$M6" ]; then goal=$([ "$cpus" = all ] && echo 3 || echo 4)
        else goal=$([ "$cpus" = all ] && echo 2 || echo 3); fi
        ours=$(measure "$WORK/c$n" "$cpus" --name "Дельта график" -- "$CONFLUO" FILE.log)
        floor=$(measure "$WORK/c$n" "$cpus" --exit -- wc -l FILE.log)
        row "\`Confluo FILE.log\` until the chart is mapped, $n samples" "$cores" "$ours" \
            "\`wc -l FILE.log\`" "$floor" "$goal"
        # What the start costs without a sample: the part of the ratio no load can take away.
        [ "$n" = "$M6" ] && bare=$(measure "$WORK/header" "$cpus" --name "Дельта график" -- \
            "$CONFLUO" FILE.log)
        row "\`Confluo FILE.log\` until the chart is mapped, $n samples" "$cores" "$ours" \
            "the same start on a log of its header alone" "$bare" ""
    done
    has kordaxi && empty=$(measure "$WORK/empty" "$cpus" --name Kordaxi -- "$KORDAXI")
    for n in $M6 $M7; do
        has kordaxi || continue
        ours=$(measure "$WORK/k$n" "$cpus" --name Kordaxi -- "$KORDAXI")
        row "\`Kordaxi\` until its window is mapped, $n-sample delta log" "$cores" "$ours" \
            "the same start in an empty folder" "$empty" 1.5
    done
    for kind in pollers walks; do
        has merge || continue
        dir="$WORK/$kind"
        goal=$([ "$cpus" = all ] && echo 1.3 || echo 1.5)
        ours=$(measure "$dir" "$cpus" --exit -- "$CONFLUO" --merge main1.log main2.log \
            main3.log main4.log)
        bytes=$(stat -c %s "$dir/Kordaxi_Project_delta.log")
        floor=$(measure "$dir" "$cpus" --exit -- "$BIN/bench/merge_driver" floor "$dir" "$bytes" \
            main1.log main2.log main3.log main4.log)
        if [ "$kind" = pollers ]; then
            what="four pollers of one contest, overlapping, repeating"
        else
            what="four independent walks"
        fi
        lines=$(($(wc -l <"$dir/Kordaxi_Project_delta.log") - 1))
        row "\`Confluo --merge\`, 4 x $MERGE_LINES lines: $what ($lines lines out)" "$cores" \
            "$ours" "durable-write floor ($bytes B)" "$floor" "$goal"
    done
done
echo
echo "    (spread: fastest to slowest run; peak: the median ru_maxrss of our runs)"
