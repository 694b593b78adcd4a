#!/bin/sh
# Builds the .deb, unpacks it into a temporary root, checks what it holds and starts each
# program it installs on the offscreen platform, then closes it as the system would.
#   deb_test.sh CPACK CPACK_CONFIG START_AND_CLOSE [PROGRAM...]
set -eu

CPACK="$1"
CONFIG="$2"
START_AND_CLOSE="$3"
shift 3
PROGRAMS="Confluo"
for p in "$@"; do
    [ -n "$p" ] && PROGRAMS="$PROGRAMS $p"
done

for tool in dpkg-deb dpkg-shlibdeps file; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool not found (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kordaxi-deb-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT INT TERM
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if ! "$CPACK" --config "$CONFIG" -G DEB -B "$WORK/out" >"$WORK/cpack.txt" 2>&1; then
    cat "$WORK/cpack.txt" >&2
    fail "cpack did not build the package"
fi
set -- "$WORK"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, found: $*"
DEB="$1"
echo "package: $(basename "$DEB")"

[ "$(dpkg-deb -f "$DEB" Package)" = kordaxi ] || fail "package name"
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
echo "depends: $DEPENDS"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    echo "$DEPENDS" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib"
done

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"

# Exactly these files, nothing else.
EXPECTED="$WORK/expected.txt"
: >"$EXPECTED"
for p in $PROGRAMS; do
    icon="$(echo "$p" | tr 'A-Z' 'a-z')"
    {
        echo "usr/bin/$p"
        echo "usr/share/applications/$icon.desktop"
        for size in 16 32 48 64 128 256; do
            echo "usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
        done
        echo "usr/share/icons/hicolor/scalable/apps/$icon.svg"
        if [ "$p" = Kordaxi ]; then echo "usr/lib/systemd/user/kordaxi.service"; fi
    } >>"$EXPECTED"
done
(cd "$ROOT" && find . -type f | sed 's|^\./||' | sort) >"$WORK/found.txt"
sort "$EXPECTED" -o "$EXPECTED"
if ! diff -u "$EXPECTED" "$WORK/found.txt"; then
    fail "the package holds other files than expected (- expected, + found)"
fi

for p in $PROGRAMS; do
    icon="$(echo "$p" | tr 'A-Z' 'a-z')"
    bin="$ROOT/usr/bin/$p"
    [ -x "$bin" ] || fail "$p is not executable"
    file -b "$bin" | grep -q '^ELF .*executable' || fail "$p is no ELF executable: $(file -b "$bin")"
    if readelf -d "$bin" 2>/dev/null | grep -Eq 'RPATH|RUNPATH'; then
        fail "$p still points into the build tree: $(readelf -d "$bin" | grep -E 'RPATH|RUNPATH')"
    fi

    desktop="$ROOT/usr/share/applications/$icon.desktop"
    grep -Eqx "Exec=$p( %F)?" "$desktop" || fail "$icon.desktop does not start $p"
    grep -qx "Icon=$icon" "$desktop" || fail "$icon.desktop names another icon"
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$desktop" || fail "$icon.desktop is not a valid desktop entry"
    fi
    for size in 16 32 48 64 128 256; do
        png="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
        file -b "$png" | grep -q "^PNG image data, $size x $size," ||
            fail "$icon.png at ${size}x$size is $(file -b "$png")"
    done
    file -b "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon.svg" | grep -q 'SVG' ||
        fail "$icon.svg is no SVG"

    # A closed port: the poller fails its fetches instead of going out to the network.
    "$START_AND_CLOSE" "$bin" KORDAXI_HOST=127.0.0.1:9 || fail "installed $p did not start and close cleanly"
done
echo "ok: $PROGRAMS"
