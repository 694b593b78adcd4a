#!/bin/sh
# The command-line merge of four main logs beside GNU sort piped through awk (which drops
# repeats the same way; given the logs last first, its stable sort puts samples of the same
# moment in the merge's order, the later-read first), each as a whole fresh process, on all cores and on two
# (taskset -c 0,1): wall time and peak memory of three runs, then the two outputs' data lines
# compared after the numbers are brought to one form.
#   sh bench/merge_cli.sh [BUILD_DIR] [LINES_PER_LOG]     (build, 1000000 by default)
set -eu
BUILD="$(cd "${1:-build}" && pwd)"
LINES="${2:-1000000}"
CONFLUO="$BUILD/merger/Confluo"
DIR="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-merge-cli-XXXXXX")"
trap 'rm -rf "$DIR"' EXIT
"$BUILD/bench/make_logs" "$DIR" "$LINES" 4
cd "$DIR"
CORES="$(nproc)"
TAB="$(printf '\t')"
echo "4 x $LINES lines, $(du -ch main?.log | tail -1 | cut -f1) of logs, $CORES cores"

for cpus in all 0,1; do
    if [ "$cpus" = all ]; then pin=""; parallel="$CORES"; else pin="taskset -c $cpus"; parallel=2; fi
    for run in 1 2 3; do
        rm -f Kordaxi_Project_delta.log
        LC_ALL=C /usr/bin/time -f "cpus $cpus  Confluo --merge       %e s  %M KiB peak" \
            $pin "$CONFLUO" --merge main1.log main2.log main3.log main4.log >/dev/null
        LC_ALL=C /usr/bin/time -f "cpus $cpus  sort --parallel=$parallel | awk  %e s  %M KiB peak (sort)" \
            $pin sh -c "LC_ALL=C sort -s -t '$TAB' -k1.7,1.10 -k1.4,1.5 -k1.1,1.2 -k2,2 \
                --parallel=$parallel main4.log main3.log main2.log main1.log |
                awk -F '$TAB' '{k = \$3 FS \$4 FS \$5 FS \$6 FS \$7} k != prev {print} {prev = k}' \
                > sorted.log"
    done
done

# Data lines only (sort keeps the four headers), numbers in one form, then compared.
normal() {
    LC_ALL=C awk -F '\t' '/^[0-9]/ {gsub(",", "."); printf "%s\t%s", $1, $2;
        for (i = 3; i <= 7; i++) printf "\t%.2f", $i; printf "\n"}' "$1"
}
normal Kordaxi_Project_delta.log >ours.txt
normal sorted.log >theirs.txt
echo "lines: Confluo $(wc -l <ours.txt), sort | awk $(wc -l <theirs.txt)"
if cmp -s ours.txt theirs.txt; then
    echo "same lines in the same order"
else
    LC_ALL=C sort ours.txt >a.txt
    LC_ALL=C sort theirs.txt >b.txt
    echo "DIFFERENT: $(LC_ALL=C comm -3 a.txt b.txt | wc -l) lines in one only"
fi
