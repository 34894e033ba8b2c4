#!/usr/bin/env bash
# Merges corpus directories from fuzzing runs (fuzz/run.sh with KEEP=1) into
# the minimised corpus tests/fuzz_corpus/found: the fewest inputs that reach
# every edge the seeds, the present finds and the new inputs reach together.
# The seeds (tests/fuzz_corpus/seeds) are always kept whole and are not
# repeated among the finds.
#   fuzz/minimise.sh CORPUS_DIR...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: fuzz/minimise.sh CORPUS_DIR..." >&2; exit 2; }
fuzzer="$(realpath -m "${FUZZER:-$root/build-fuzz/scene_fuzzer}")"
[ -x "$fuzzer" ] || "$root/fuzz/build.sh" "$(dirname "$fuzzer")"
corpus="$root/tests/fuzz_corpus"
mkdir -p "$corpus/found"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumivex-fuzz-merge-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/merged" "$scratch/tmp"
cp "$corpus"/seeds/* "$scratch/merged/"

# Edges only, not hit counts: the corpus stays a few hundred small files.
inputs=("$corpus/found")
for dir in "$@"; do inputs+=("$(realpath "$dir")"); done
(cd "$scratch" && TMPDIR="$scratch/tmp" "$fuzzer" -merge=1 -use_counters=0 -use_value_profile=0 \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 "$scratch/merged" "${inputs[@]}" > "$scratch/merge.log" 2>&1) ||
    { tail -n 40 "$scratch/merge.log"; exit 1; }
grep -E 'MERGE-OUTER: [0-9]+ new files' "$scratch/merge.log" || true

# the seeds stay where they are
for seed in "$corpus"/seeds/*; do
    rm -f "$scratch/merged/$(basename "$seed")"
done
rm -rf "$corpus/found"
mv "$scratch/merged" "$corpus/found"
echo "fuzz/minimise.sh: $(ls "$corpus/found" | wc -l) finds, $(du -sh --apparent-size "$corpus/found" | cut -f1), beside $(ls "$corpus/seeds" | wc -l) seeds"
