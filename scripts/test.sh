#!/usr/bin/env bash
# Builds Lumivex three times (Release; Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer; Debug with ThreadSanitizer) and runs every test
# in each build; renders split into bands through Slurm and GNU parallel
# (scripts/farm-test.sh); then builds the fuzz target with clang and runs it for a
# minute over the minimised corpus (tests/fuzz_corpus), failing on any finding.
# First it checks the Debian packages of scripts/packages.txt and, run as
# root, installs the missing ones (scripts/packages.sh).  It ends with one
# line: N passed, M failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${LUMIVEX_JOBS:-$(nproc)}"

# every package of the list, before anything is built
source scripts/packages.sh
ensure_packages || exit 1

passed=0
failed=0
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# One build directory: configure, build and run its tests; counts every test,
# and a build that fails as one failure.
run_suite() {
    local dir="$1"
    shift
    local env_settings=()
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
        env_settings+=("$1")
        shift
    done
    shift
    if ! cmake -S . -B "$dir" "$@" || ! cmake --build "$dir" -j "$jobs"; then
        echo "scripts/test.sh: the build in $dir failed" >&2
        failed=$((failed + 1))
        return
    fi
    env "${env_settings[@]}" ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
    local summary
    summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
    if [ -z "$summary" ]; then
        failed=$((failed + 1))
        return
    fi
    local bad total
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

run_suite build LUMIVEX_SUITE=release -- -DCMAKE_BUILD_TYPE=Release

run_suite build-sanitize ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 -- \
    -DCMAKE_BUILD_TYPE=Debug -DLUMIVEX_SANITIZE=ON -DLUMIVEX_BENCH=OFF

# rows are traced on several threads: the same tests under ThreadSanitizer
run_suite build-tsan TSAN_OPTIONS=halt_on_error=1 -- -DCMAKE_BUILD_TYPE=Debug -DLUMIVEX_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread

# bands and the merge through the engines people run (a one-node Slurm
# cluster set up for the test, GNU parallel), against one process: each case
# counts; a run that gives no summary in five minutes counts as one failure
timeout -k 20 300 scripts/farm-test.sh build 2>&1 | tee "$log"
farm_summary="$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)"
if [ -n "$farm_summary" ]; then
    passed=$((passed + $(sed -E 's/ passed.*//' <<<"$farm_summary")))
    failed=$((failed + $(sed -E 's/.*passed, ([0-9]+) failed/\1/' <<<"$farm_summary")))
else
    echo "scripts/test.sh: the farm test gave no summary" >&2
    failed=$((failed + 1))
fi

# the fuzz target needs clang 14 with its sanitizer and libFuzzer runtime
# (checked with the other packages above); the minute of fuzzing counts as one
if fuzz/build.sh build-fuzz &&
    LUMIVEX_FUZZ_TIMEOUT="${LUMIVEX_FUZZ_TIMEOUT:-30}" FUZZER=build-fuzz/scene_fuzzer \
        fuzz/run.sh "${LUMIVEX_FUZZ_SECONDS:-60}" 1; then
    passed=$((passed + 1))
else
    echo "scripts/test.sh: fuzzing found a fault or could not run" >&2
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
