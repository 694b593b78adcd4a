#!/bin/sh
# Time from start to the window shown, for Kordaxi on the offscreen platform with a regular
# settings file and with a FIFO in its place: the window's first show writes the readme and
# hands it to xdg-open, and a stand-in xdg-open first on PATH notes the moment. Each start is a
# fresh process in a fresh folder.
#   bench/settings_start.sh [KORDAXI] [RUNS]     (build/poller/Kordaxi, 10)
set -eu
KORDAXI="$(realpath "${1:-build/poller/Kordaxi}")"
RUNS="${2:-10}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-start-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

one() {  # one start; prints milliseconds to the window's show
    kind="$1"
    dir="$scratch/run"
    rm -rf "$dir"
    mkdir -p "$dir/work" "$dir/config/Kordaxi" "$dir/bin" "$dir/home"
    if [ "$kind" = fifo ]; then
        mkfifo "$dir/config/Kordaxi/HKEY_CURRENT_USER.reg"
    else
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kordaxi]\r\n"timer"=dword:0000000a\r\n\r\n' \
            >"$dir/config/Kordaxi/HKEY_CURRENT_USER.reg"
    fi
    printf '#!/bin/sh\ndate +%%s%%N > "%s/shown"\n' "$dir" >"$dir/bin/xdg-open"
    chmod +x "$dir/bin/xdg-open"
    start=$(date +%s%N)
    (cd "$dir/work" && exec env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$dir/config" \
        HOME="$dir/home" KORDAXI_HOST=127.0.0.1:9 PATH="$dir/bin:$PATH" "$KORDAXI") \
        >/dev/null 2>&1 &
    pid=$!
    waited=0
    while [ ! -s "$dir/shown" ] && [ "$waited" -lt 3000 ]; do
        sleep 0.01
        waited=$((waited + 1))
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    if [ ! -s "$dir/shown" ]; then
        echo "no window within 30 s"
        return
    fi
    if [ "$kind" = fifo ] && [ ! -p "$dir/config/Kordaxi/HKEY_CURRENT_USER.reg" ]; then
        echo "the FIFO was replaced"
        return
    fi
    echo $((($(cat "$dir/shown") - start) / 1000000))
}

for kind in regular fifo; do
    times=""
    for _ in $(seq "$RUNS"); do
        times="$times $(one "$kind")"
    done
    sorted=$(echo "$times" | tr ' ' '\n' | grep . | sort -n)
    echo "$kind settings file: median $(echo "$sorted" | sed -n "$(((RUNS + 1) / 2))p") ms," \
        "min $(echo "$sorted" | head -n 1) ms, max $(echo "$sorted" | tail -n 1) ms over $RUNS starts"
done
