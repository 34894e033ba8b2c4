#!/usr/bin/env bash
# Renders every scene of scenes/ and tests/scenes/ at 160 by 100 and records its standard output
# and the size and digest of its image under tests/golden/.  Run it only when
# a change is meant to alter the images, and say why in the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
LUMIVEX_UPDATE_GOLDEN=1 ./build/tests/lumivex_tests --gtest_filter='scenes/golden_scene.*:failing_scenes/golden_scene.*'
git status --short tests/golden
