#!/bin/sh
# Renders the programs' PNG icons in the hicolor sizes from their SVG, into resources/icons.
# Run after changing an SVG, then commit the PNGs:  sh tools/render-icons.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

cmake --build "$BUILD_DIR" --target icon-render
RENDER="$BUILD_DIR/tools/icon_render/icon-render"
ICONS=resources/icons/hicolor

for name in kordaxi confluo; do
    for size in 16 32 48 64 128 256; do
        mkdir -p "$ICONS/${size}x${size}/apps"
        "$RENDER" "$ICONS/scalable/apps/$name.svg" "$size" "$ICONS/${size}x${size}/apps/$name.png"
    done
done
echo "rendered into $ICONS"
