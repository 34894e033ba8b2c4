// Reading the text of a long list of spheres, as a scene of many objects
// starts: words, numbers, statements and records.
#include "bench_reading.h"
#include "bench_scenes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// side × side spheres in one list.
void BM_read_sphere_list(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string text = lumivex::bench::sphere_list_scene(side);
    for (auto _ : state)
        lumivex::bench::read_whole_scene(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["spheres"] =
        benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_read_sphere_list)->Arg(100)->Arg(320)->Unit(benchmark::kMillisecond);

} // namespace
