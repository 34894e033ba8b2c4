#!/usr/bin/env bash
# Builds a Release binary and prints the benchmark figures: whole renders of a
# set of scenes at 640x400 and 1280x800 (median of LUMIVEX_BENCH_RUNS runs,
# default 5), then the micro benchmarks of single operations.  With --large,
# whole renders of the two large scenes on one CPU and on all of them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUMIVEX_TESTS=OFF -DLUMIVEX_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
if [ "${1:-}" = "--large" ]; then
    exec python3 bench/run_benchmarks.py --large build-bench/lumivex
fi
python3 bench/run_benchmarks.py build-bench/lumivex
if [ -x build-bench/bench/lumivex_bench ]; then
    build-bench/bench/lumivex_bench --benchmark_min_time=0.2
fi
