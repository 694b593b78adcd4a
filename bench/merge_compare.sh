#!/bin/sh
# The merge of four main logs as whole processes, on all cores and on two (taskset -c 0,1):
# ours (bench/merge_driver merge), the durable-write floor (the logs read, as many bytes as
# ours written, synced and renamed), GNU sort piped through awk, and sort -m through awk
# (bash, for its process substitution). The
# sort pipelines are checked to give our lines, numbers aside. Prints the minimum and median
# wall time and the peak memory (GNU time) of REPS runs each.
#   sh bench/merge_compare.sh [LINES-PER-LOG] [REPS]
# Release build in $BUILD_DIR (build-bench by default); data in a fresh folder under TMPDIR.
set -eu
cd "$(dirname "$0")/.."
LINES="${1:-1000000}"
REPS="${2:-5}"
BUILD_DIR="${BUILD_DIR:-build-bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORDAXI_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target merge_driver --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
DRIVER="$(pwd)/$BUILD_DIR/bench/merge_driver"

DIR="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-merge-XXXXXX")"
trap 'rm -rf "$DIR"' EXIT
cd "$DIR"
"$DRIVER" make . "$LINES"
LOGS="main1.log main2.log main3.log main4.log"
# Later-read first at the same moment: the sort keeps input order (-s), so the logs go in
# last first.
REVERSED="main4.log main3.log main2.log main1.log"
TAB="$(printf '\t')"
KEYS="-k1.7,1.10 -k1.4,1.5 -k1.1,1.2 -k2,2"
DEDUP='{k = $3 FS $4 FS $5 FS $6 FS $7} k != prev {print} {prev = k}'
head -n 1 main1.log > header.txt

# The two pipelines as scripts of their own, so each is timed as one process tree.
cat > sort_awk.sh <<PIPE
{ cat header.txt; tail -q -n +2 $REVERSED |
    LC_ALL=C sort -s -t "$TAB" $KEYS --parallel="\$1" | awk -F "$TAB" '$DEDUP'; } > sorted.log
PIPE
# A header would break the order the merge needs (its keys run past its first field): each
# log goes in without it, through bash's process substitution.
cat > sort_merge.sh <<PIPE
{ cat header.txt; LC_ALL=C sort -m -s -t "$TAB" $KEYS <(tail -n +2 main4.log) \
    <(tail -n +2 main3.log) <(tail -n +2 main2.log) <(tail -n +2 main1.log) |
    awk -F "$TAB" '$DEDUP'; } > merged.log
PIPE

# The lines with every number in one form, so main-log and delta-log lines compare.
normal() {
    awk -F "$TAB" -v OFS="$TAB" 'NR > 1 { sub(/\r$/, ""); for (i = 3; i <= 7; i++) {
        gsub(",", ".", $i); $i = $i + 0 } print }' "$1"
}

"$DRIVER" merge . $LOGS
BYTES="$(stat -c %s Kordaxi_Project_delta.log)"
sh sort_awk.sh "$(nproc)"
bash sort_merge.sh
normal Kordaxi_Project_delta.log > ours.txt
for other in sorted.log merged.log; do
    normal "$other" > other.txt
    if cmp -s ours.txt other.txt && [ "$(head -n 1 "$other")" = "$(cat header.txt)" ]; then
        same="same lines, header first"
    else
        same="DIFFERENT LINES"
    fi
    echo "$other: $(wc -l < "$other") lines, ours $(wc -l < Kordaxi_Project_delta.log): $same"
done
rm -f ours.txt other.txt
echo "inputs $(cat $LOGS | wc -c) bytes, output $BYTES bytes, $(nproc) cores"

# time_of NAME CMD...: REPS runs; prints min and median seconds and the peak memory in MiB.
time_of() {
    name="$1"
    shift
    : > times.txt
    i=0
    while [ "$i" -lt "$REPS" ]; do
        /usr/bin/time -f "%e %M" -a -o times.txt "$@" >/dev/null 2>&1
        i=$((i + 1))
    done
    sort -n times.txt | awk -v name="$name" '{ t[NR] = $1; if ($2 > m) m = $2 }
        END { printf "%-28s min %6.3f s  median %6.3f s  peak %5.0f MiB\n", name, t[1],
              t[int((NR + 1) / 2)], m / 1024 }'
}

for cores in all two; do
    if [ "$cores" = all ]; then pin=""; n="$(nproc)"; else pin="taskset -c 0,1"; n=2; fi
    echo "-- $cores cores"
    time_of "merge_driver (ours)" $pin "$DRIVER" merge . $LOGS
    time_of "durable-write floor" $pin "$DRIVER" floor . "$BYTES" $LOGS
    time_of "sort --parallel=$n | awk" $pin sh sort_awk.sh "$n"
    time_of "sort -m | awk" $pin bash sort_merge.sh
done
