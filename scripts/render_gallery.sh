#!/usr/bin/env bash
# Renders the pictures of the README's gallery into docs/gallery/: each scene
# at 480 by 300 with one ray per pixel and with -aa 3, written as PNG.
#
#   scripts/render_gallery.sh [PROGRAM]      (default build/lumivex)
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/lumivex}")"
out="docs/gallery"
mkdir -p "$out"

for scene in showcase patterns 20_command_line; do
    for grid in 1 3; do
        "$program" -xres 480 -yres 300 -aa "$grid" -progress none -png-level 9 \
            "scenes/$scene.scn" -o "$out/${scene}_aa$grid.png" > /dev/null
    done
done
ls -l "$out"
