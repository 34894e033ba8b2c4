#!/usr/bin/env bash
# Builds the programs (Release, in build/) and renders the demo scene with
# square pixels into demo.png at the top of the checkout; the last line says
# where the picture is.  First it checks the Debian packages the programs
# need and, run as root, installs the missing ones.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages programs
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target lumivex
./build/lumivex -aspect square scenes/demo.scn -o demo.png
echo "The picture is $(pwd)/demo.png"
