#!/usr/bin/env bash
# Builds a Release binary and prints the benchmark figures: whole renders of a
# set of scenes at 640x400 and 1280x800 (median of LUMIVEX_BENCH_RUNS runs,
# default 5), the showcase with and without anti-aliasing, then the micro
# benchmarks of single operations.  With --large, whole renders of the two
# large scenes on one CPU and on all of them instead; with --aa, only the
# showcase's anti-aliasing table; with --farm [SCENE W H AA BANDS], the
# table of a render split into bands through GNU parallel, its merge, a render
# killed half way and continued (bench/farm_bench.sh).
#
# scripts/bench.sh BEFORE_TREE also builds an earlier version's source tree
# (for instance one unpacked from `git archive main` outside the work tree)
# and renders long lists of objects with both, side by side, one thread and
# all threads, checking that they give the same bytes.  With --scaling
# BEFORE_TREE [SCENE], it builds both and times one CPU against all of them
# on the grid at 2560x1600 (or SCENE), before and after in turn.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLUMIVEX_TESTS=OFF -DLUMIVEX_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
if [ "${1:-}" = "--large" ]; then
    exec python3 bench/run_benchmarks.py --large build-bench/lumivex
fi
if [ "${1:-}" = "--farm" ]; then
    shift
    exec bench/farm_bench.sh build-bench/lumivex "$@"
fi
if [ "${1:-}" = "--scaling" ]; then
    cmake -S "$2" -B "$2/build" -DCMAKE_BUILD_TYPE=Release -DLUMIVEX_TESTS=OFF -DLUMIVEX_BENCH=OFF >/dev/null
    cmake --build "$2/build" -j "$(nproc)" >/dev/null
    exec python3 bench/run_benchmarks.py --scaling --before "$2" ${3:+--scene "$3"} build-bench/lumivex
fi
if [ "${1:-}" = "--aa" ]; then
    exec python3 bench/run_benchmarks.py --aa build-bench/lumivex
fi
if [ $# -ge 1 ]; then
    cmake -S "$1" -B "$1/build" -DCMAKE_BUILD_TYPE=Release -DLUMIVEX_TESTS=OFF -DLUMIVEX_BENCH=OFF >/dev/null
    cmake --build "$1/build" -j "$(nproc)" >/dev/null
    python3 bench/run_benchmarks.py build-bench/lumivex --before "$1"
else
    python3 bench/run_benchmarks.py build-bench/lumivex
fi
if [ -x build-bench/bench/lumivex_bench ]; then
    build-bench/bench/lumivex_bench --benchmark_min_time=0.2
fi
