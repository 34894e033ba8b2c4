// Reading the text of a long list of spheres, as a scene of many objects
// starts: words, numbers, statements and records.
#include "bench_scenes.h"
#include "scene/record_arena.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

// side × side spheres in one list.
void BM_read_sphere_list(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const std::string text = lumivex::bench::sphere_list_scene(side);
    for (auto _ : state) {
        lumivex::global_info g;
        lumivex::set_defaults(g);
        lumivex::record_arena arena;
        std::istringstream in(text);
        std::ostringstream warnings;
        lumivex::read_scene(g, arena, in, warnings);
        benchmark::DoNotOptimize(g.scene.world);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["spheres"] =
        benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_read_sphere_list)->Arg(100)->Arg(320)->Unit(benchmark::kMillisecond);

} // namespace
