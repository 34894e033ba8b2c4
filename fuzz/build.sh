#!/usr/bin/env bash
# Builds the fuzz target build-fuzz/scene_fuzzer with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   fuzz/build.sh [build directory]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
compiler="${CXX_FUZZ:-clang++-14}"
command -v "$compiler" >/dev/null || { echo "fuzz/build.sh: $compiler not found (Debian package clang-14)" >&2; exit 1; }
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$build" -j "$(nproc)"
