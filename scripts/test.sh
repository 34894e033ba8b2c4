#!/usr/bin/env bash
# Builds Lumivex three times (Release; Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer; Debug with ThreadSanitizer) and runs every test
# in each build; then builds the fuzz target with clang and runs it for a
# minute over the minimised corpus (tests/fuzz_corpus), failing on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLUMIVEX_SANITIZE=ON -DLUMIVEX_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# rows are traced on several threads: the same tests under ThreadSanitizer
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DLUMIVEX_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"

# the fuzz target needs clang 14 with its sanitizer and libFuzzer runtime
if ! command -v clang++-14 >/dev/null; then
    echo "scripts/test.sh: clang++-14 is missing: install the Debian packages clang-14 and libclang-rt-14-dev" >&2
    exit 1
fi
fuzz/build.sh build-fuzz
# a slow or busy machine gets more time per input before a run counts as hung
LUMIVEX_FUZZ_TIMEOUT="${LUMIVEX_FUZZ_TIMEOUT:-30}" FUZZER=build-fuzz/scene_fuzzer fuzz/run.sh "${LUMIVEX_FUZZ_SECONDS:-60}" 1
