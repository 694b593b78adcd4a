#!/bin/sh
# Builds the .deb, unpacks it into a temporary root, checks what it holds as Debian's tools and
# a desktop would (lintian, appstreamcli, desktop-file-validate, man), and starts each program it
# installs on the offscreen platform, then closes it as the system would.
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
SOURCE_DIR="$(cd "$(dirname "$0")/../.." && pwd)"
# 0 for a build without the release hardening (the sanitizer build): its checks are left out.
HARDENED="${KORDAXI_HARDENED:-1}"

for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file readelf gzip man lintian appstreamcli; do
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
lower() { echo "$1" | tr '[:upper:]' '[:lower:]'; }

if ! "$CPACK" --config "$CONFIG" -G DEB -B "$WORK/out" >"$WORK/cpack.txt" 2>&1; then
    cat "$WORK/cpack.txt" >&2
    fail "cpack did not build the package"
fi
set -- "$WORK"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, found: $*"
DEB="$1"
echo "package: $(basename "$DEB")"

[ "$(dpkg-deb -f "$DEB" Package)" = kordaxi ] || fail "package name"
VERSION="$(dpkg-deb -f "$DEB" Version)"
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
echo "depends: $DEPENDS"
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 xdg-utils \
    qt6-translations-l10n fonts-liberation fonts-wine ca-certificates; do
    echo "$DEPENDS" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$dep" || fail "Depends lacks $dep"
done
for field in Section Priority Maintainer Description; do
    [ -n "$(dpkg-deb -f "$DEB" "$field")" ] || fail "no $field"
done

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
DOC="$ROOT/usr/share/doc/kordaxi"
MAN1="$ROOT/usr/share/man/man1"
UNIT="usr/lib/systemd/user/kordaxi.service"

# Exactly these files and links, nothing else.
EXPECTED="$WORK/expected.txt"
{
    echo usr/share/doc/kordaxi/changelog.Debian.gz
    echo usr/share/doc/kordaxi/copyright
    echo usr/share/lintian/overrides/kordaxi
    [ -f "$SOURCE_DIR/resources/kordaxi.service" ] && echo "$UNIT"
    for p in $PROGRAMS; do
        icon="$(lower "$p")"
        echo "usr/bin/$p"
        echo "usr/share/applications/org.example.$icon.desktop"
        echo "usr/share/metainfo/org.example.$icon.metainfo.xml"
        echo "usr/share/man/man1/$icon.1.gz"
        echo "usr/share/man/man1/$p.1.gz"
        for size in 16 32 48 64 128 256; do
            echo "usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
        done
        echo "usr/share/icons/hicolor/scalable/apps/$icon.svg"
    done
} | sort >"$EXPECTED"
(cd "$ROOT" && find . ! -type d | sed 's|^\./||' | sort) >"$WORK/found.txt"
if ! diff -u "$EXPECTED" "$WORK/found.txt"; then
    fail "the package holds other files than expected (- expected, + found)"
fi
empty="$(cd "$ROOT" && find . -type d -empty)"
[ -z "$empty" ] || fail "empty folders: $empty"
# Programs 0755, every other file 0644, folders 0755, all root's.
odd="$(dpkg-deb -c "$DEB" | awk '
    $1 ~ /^l/ { next }
    $6 ~ /^\.\/usr\/bin\/./ { if ($1 != "-rwxr-xr-x") print; next }
    $1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
    $1 != "-rw-r--r--" { print }
    $2 != "root/root" { print }')"
[ -z "$odd" ] || fail "odd modes or owners: $odd"

# gzip -9n: best compression, no name and no time stamp.
check_gzip() {
    gzip -t "$1" || fail "$1 is no gzip file"
    file -b "$1" | grep -q 'max compression' || fail "$1 is not compressed with -9"
    [ "$(od -An -tu1 -j3 -N5 "$1" | tr -s ' ')" = " 0 0 0 0 0" ] ||
        fail "$1 keeps a name or a time stamp (not gzip -n)"
}

# The copyright file is machine-readable and carries the licence of LICENSE word for word.
head -n 1 "$DOC/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$DOC/copyright" || fail "copyright names no Expat (MIT) licence"
sed -n '/^Permission is hereby granted/,$p' "$SOURCE_DIR/LICENSE" >"$WORK/license.txt"
sed -n '/^ Permission is hereby granted/,/^[^ ]/p' "$DOC/copyright" | sed 's/^ //; s/^\.$//' \
    >"$WORK/copyright-license.txt"
diff -u "$WORK/license.txt" "$WORK/copyright-license.txt" ||
    fail "the licence in copyright differs from LICENSE"

# The changelog's first entry is this package's version.
check_gzip "$DOC/changelog.Debian.gz"
gzip -dc "$DOC/changelog.Debian.gz" >"$WORK/changelog"
[ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Version)" = "$VERSION" ] ||
    fail "changelog's first entry is not version $VERSION"

if [ -f "$ROOT/$UNIT" ]; then
    grep -Eq '^ExecStart=(/usr/bin/)?Kordaxi( .*)? --headless' "$ROOT/$UNIT" ||
        fail "the systemd unit does not start the installed Kordaxi headless"
fi

for p in $PROGRAMS; do
    icon="$(lower "$p")"
    app_id="org.example.$icon"
    bin="$ROOT/usr/bin/$p"
    [ -x "$bin" ] || fail "$p is not executable"
    file -b "$bin" | grep -q '^ELF .*executable' || fail "$p is no ELF executable: $(file -b "$bin")"
    if readelf -d "$bin" 2>/dev/null | grep -Eq 'RPATH|RUNPATH'; then
        fail "$p still points into the build tree: $(readelf -d "$bin" | grep -E 'RPATH|RUNPATH')"
    fi
    # Hardened and stripped: PIE, full RELRO with bind-now, fortified calls, no symbol table.
    if [ "$HARDENED" = 1 ]; then
        readelf -hW "$bin" | grep -q 'Type: *DYN' || fail "$p is no position-independent executable"
        readelf -dW "$bin" | grep -q 'FLAGS_1.*NOW.*PIE' || fail "$p is not linked with -z now and -pie"
        readelf -lW "$bin" | grep -q GNU_RELRO || fail "$p has no RELRO segment"
        readelf --dyn-syms -W "$bin" | grep -q '__[a-z]*_chk@' || fail "$p calls no fortified function"
    fi
    if readelf -SW "$bin" | grep -Eq '\.(symtab|debug_info|comment) '; then
        fail "$p is not stripped: $(readelf -SW "$bin" | grep -E '\.(symtab|debug_info|comment) ')"
    fi

    desktop="$ROOT/usr/share/applications/$app_id.desktop"
    grep -Eq "^Exec=$p( |$)" "$desktop" || fail "$app_id.desktop does not start $p"
    grep -qx "Icon=$icon" "$desktop" || fail "$app_id.desktop names another icon"
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$desktop" || fail "$app_id.desktop is not a valid desktop entry"
    fi
    metainfo="$ROOT/usr/share/metainfo/$app_id.metainfo.xml"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "$app_id.metainfo.xml has another id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "$app_id.metainfo.xml launches another desktop entry"
    grep -q "<binary>$p</binary>" "$metainfo" || fail "$app_id.metainfo.xml provides no $p"
    for size in 16 32 48 64 128 256; do
        png="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
        file -b "$png" | grep -q "^PNG image data, $size x $size," ||
            fail "$icon.png at ${size}x$size is $(file -b "$png")"
    done
    file -b "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon.svg" | grep -q 'SVG' ||
        fail "$icon.svg is no SVG"

    # The manual page renders without a warning, and the link in the program's spelling leads
    # to it.
    page="$MAN1/$icon.1.gz"
    check_gzip "$page"
    [ "$(readlink "$MAN1/$p.1.gz")" = "$icon.1.gz" ] || fail "$p.1.gz does not link to $icon.1.gz"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$WORK/page.txt" 2>"$WORK/man.txt" ||
        fail "man cannot render $icon.1.gz"
    [ ! -s "$WORK/man.txt" ] || fail "man warns on $icon.1.gz: $(cat "$WORK/man.txt")"
    # Every option the program itself names in --help is on its page. A build whose --help
    # still opens the window ends in the time-out and is not compared; its home, settings and
    # opener are the test's own.
    mkdir -p "$WORK/help/home" "$WORK/help/bin"
    printf '#!/bin/sh\nexit 0\n' >"$WORK/help/bin/xdg-open"
    chmod +x "$WORK/help/bin/xdg-open"
    if (cd "$WORK/help" && env HOME="$WORK/help/home" XDG_CONFIG_HOME="$WORK/help/home" \
        XDG_RUNTIME_DIR="$WORK/help/home" PATH="$WORK/help/bin:$PATH" \
        KORDAXI_HOST=127.0.0.1:9 QT_QPA_PLATFORM=offscreen timeout 20 "$bin" --help) \
        >"$WORK/help.txt" 2>&1; then
        gzip -dc "$page" | sed 's/\\-/-/g' >"$WORK/page.roff"
        for option in $(grep -Eo -- '(^|[ ,])--?[a-z][a-z-]*' "$WORK/help.txt" |
            sed 's/^[ ,]*//' | sort -u); do
            grep -Eq -- "(^|[^a-z-])$option([^a-z-]|\$)" "$WORK/page.roff" ||
                fail "$p --help names $option, which $icon.1 does not document"
        done
    fi

    # A closed port: the poller fails its fetches instead of going out to the network.
    "$START_AND_CLOSE" "$bin" KORDAXI_HOST=127.0.0.1:9 || fail "installed $p did not start and close cleanly"
done

appstreamcli validate --no-net --pedantic "$ROOT"/usr/share/metainfo/*.metainfo.xml ||
    fail "appstreamcli does not accept the metainfo"
# The tree as installed: each metainfo's desktop entry and icon are where it says.
appstreamcli validate-tree --no-net --pedantic "$ROOT" ||
    fail "appstreamcli does not accept the installed tree"

# Errors and warnings fail; pedantic and informational tags are shown. A sanitizer build is no
# package anyone ships: its unhardened programs and sanitizer runtimes are not lintian's business.
if [ "$HARDENED" = 1 ]; then
    if ! lintian --pedantic --display-info --fail-on error,warning "$DEB" >"$WORK/lintian.txt" 2>&1; then
        cat "$WORK/lintian.txt" >&2
        fail "lintian reports errors or warnings"
    fi
    grep -v 'running with root privileges' "$WORK/lintian.txt" || true
fi
echo "ok: $PROGRAMS"
