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


# An imported model, flat and smooth side by side, where lumivex-import is
# built beside the renderer.
importer="$(dirname "$program")/lumivex-import"
if [ -x "$importer" ]; then
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    scripts/make_model.py torus 48 24 > "$scratch/torus.obj"
    {
        printf '%s\n' "DEFAULT ( AMB ( 0.15 0.15 0.15 ) ASPECT 0.5357 ) FOC_LENGTH 60 FILE_NAME TORI.TGA" \
            "OBSERVER ( POS ( 0 2.6 5.2 ) LOOKAT ( 0 0.8 0 ) )" \
            "SKY ( ZENITH ( 0.15 0.3 0.75 ) HORIZ ( 0.8 0.87 1 ) )" \
            "LAMP ( POS ( -6 9 7 ) RADIUS 1 DIST 12 ) LAMP ( POS ( 8 3 4 ) RADIUS 1 DIST 6 AMB ( 0.35 0.35 0.4 ) )" \
            "PARALLELOGRAM ( POS ( -40 0 -40 ) V1 ( 80 0 0 ) V2 ( 0 0 80 ) DIFF ( 0.8 0.78 0.72 ) )"
        "$importer" "$scratch/torus.obj" -flat -rotate 60 0 0 -fit 2.4 -translate -1.35 0 0
        "$importer" "$scratch/torus.obj" -smooth 60 -rotate 60 0 0 -fit 2.4 -translate 1.35 0 0
    } > "$scratch/tori.scn"
    "$program" -xres 480 -yres 300 -aa 3 -progress none -png-level 9 "$scratch/tori.scn" \
        -o "$out/import_flat_smooth.png" > /dev/null
fi
ls -l "$out"
