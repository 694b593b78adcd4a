#!/bin/sh
# Confluo --export csv of one main log against iconv | awk doing the same (UTF-8, ISO 8601
# UTC, ".", repeats dropped, CR LF), both as whole processes; the two outputs are checked to
# be the same bytes. Prints the minimum and median wall time and the peak memory (GNU time)
# of REPS runs each.
#   sh bench/export_compare.sh [LINES] [REPS]
# Release build in $BUILD_DIR (build-bench by default); data in a fresh folder under TMPDIR.
set -eu
cd "$(dirname "$0")/.."
LINES="${1:-1000000}"
REPS="${2:-5}"
BUILD_DIR="${BUILD_DIR:-build-bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORDAXI_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target Confluo make_logs --parallel "$(nproc 2>/dev/null || echo 2)" >/dev/null
CONFLUO="$(pwd)/$BUILD_DIR/merger/Confluo"
MAKE_LOGS="$(pwd)/$BUILD_DIR/bench/make_logs"

DIR="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-export-XXXXXX")"
trap 'rm -rf "$DIR"' EXIT
cd "$DIR"
"$MAKE_LOGS" . "$LINES" 1
# The header's names in UTF-8, then each line whose five numbers differ from the last kept
# one, its date and time as ISO 8601, its numbers with "." in the general form.
cat > iconv_awk.sh <<'PIPE'
iconv -f CP1251 -t UTF-8 main1.log | LC_ALL=C awk -F '\t' '
    BEGIN { ORS = "\r\n" }
    { sub(/\r$/, "") }
    NR == 1 { print "time," $3 "," $4 "," $5 "," $6 "," $7; next }
    NF == 7 {
        k = $3 FS $4 FS $5 FS $6 FS $7
        if (k == prev) next
        prev = k
        split($1, d, "."); split($2, t, ":")
        line = sprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d[3], d[2], d[1], t[1], t[2], t[3])
        for (i = 3; i <= 7; i++) { v = $i; gsub(",", ".", v); line = line "," (v + 0) }
        print line
    }' > awk.csv
PIPE
"$CONFLUO" --export csv -o ours.csv main1.log
sh iconv_awk.sh
if cmp -s ours.csv awk.csv; then same="same bytes"; else same="DIFFERENT"; fi
echo "log: $LINES lines, $(stat -c %s main1.log) bytes; csv: $(wc -l < ours.csv) lines; iconv|awk: $same"

run() {
    name="$1"; shift
    : > times.txt
    i=0
    while [ "$i" -lt "$REPS" ]; do
        /usr/bin/time -f "%e %M" -a -o times.txt "$@" >/dev/null
        i=$((i + 1))
    done
    sort -n times.txt | awk -v name="$name" '{ w[NR] = $1; m[NR] = $2 }
        END { printf "%-28s wall min %.2f s, median %.2f s, peak %d MB\n", name, w[1],
              w[int((NR + 1) / 2)], m[int((NR + 1) / 2)] / 1024 }'
}
run "Confluo --export csv" "$CONFLUO" --export csv -o ours.csv main1.log
run "iconv | awk" sh iconv_awk.sh
