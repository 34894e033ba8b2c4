#!/usr/bin/env bash
# Runs the fuzz target over the corpus in a scratch directory, and fails on
# any finding: a crash, a sanitizer report, a leak, a timeout or running out
# of memory.
#   fuzz/run.sh SECONDS [WORKERS [MORE_CORPUS_DIRS...]]
# The corpus is tests/fuzz_corpus (seeds and minimised finds) with the scenes
# of scenes/ and any further directories named; new inputs found on the way
# stay in the scratch directory, which is kept (and named) when something was
# found or when KEEP=1 is set.  FUZZER names the binary (default
# build-fuzz/scene_fuzzer, built by fuzz/build.sh when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz/run.sh SECONDS [WORKERS [MORE_CORPUS_DIRS...]]}"
workers="${2:-1}"
shift $(( $# < 2 ? $# : 2 ))
fuzzer="$(realpath -m "${FUZZER:-$root/build-fuzz/scene_fuzzer}")"
[ -x "$fuzzer" ] || "$root/fuzz/build.sh" "$(dirname "$fuzzer")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumivex-fuzz-run-XXXXXX")"
mkdir -p "$scratch/corpus" "$scratch/artifacts" "$scratch/tmp"
cp -R "$root/tests/fuzz_corpus/." "$scratch/corpus/"

# The options every run uses: inputs up to 4 KiB (thousands of objects at 8 by
# 5 pixels are legitimately slow; small inputs keep the work small), ten
# seconds per input (LUMIVEX_FUZZ_TIMEOUT), 2 GiB of memory, the language's
# words as a dictionary.
options=(-max_len=4096 -timeout="${LUMIVEX_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -dict="$root/fuzz/scene.dict"
         -artifact_prefix="$scratch/artifacts/" -max_total_time="$seconds" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
    options+=(-jobs="$workers" -workers="$workers")
fi

echo "fuzz/run.sh: fuzzing for $seconds s with $workers worker(s) in $scratch"
status=0
(cd "$scratch" && TMPDIR="$scratch/tmp" ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzzer" "${options[@]}" "$scratch/corpus" "$root/scenes" "$@" > "$scratch/fuzz.log" 2>&1) || status=$?

# with several workers each job writes a log of its own, which the main log repeats
logs=("$scratch/fuzz.log")
if [ "$workers" -gt 1 ]; then
    logs=("$scratch"/fuzz-*.log)
fi
findings=$(find "$scratch/artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    for log in "$scratch"/fuzz*.log; do
        if grep -q -E '^(==[0-9]+==|SUMMARY|\*\*\* scene_fuzzer)' "$log"; then
            echo "---- $log"
            tail -n 80 "$log"
        fi
    done
    echo "fuzz/run.sh: the fuzzer found something (status $status); inputs in $scratch/artifacts:" >&2
    ls -l "$scratch/artifacts" >&2
    exit 1
fi
executed=$(cat "${logs[@]}" | awk -F: '/^stat::number_of_executed_units/ { n += $NF } END { print n + 0 }')
grep -h -E '^#[0-9]+[[:space:]]+DONE' "${logs[@]}" || true
echo "fuzz/run.sh: no finding in $executed runs, $seconds s with $workers worker(s)"
if [ "${KEEP:-0}" = 1 ]; then
    echo "fuzz/run.sh: corpus kept in $scratch/corpus"
else
    rm -rf "$scratch"
fi
