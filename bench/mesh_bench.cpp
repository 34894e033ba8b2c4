// Meshes of many triangles: reading their scene text, building the
// hierarchy over them, and whole renders at 1920 by 1080 on one CPU and on
// all of them.
#include "app/run.h"
#include "bench_reading.h"
#include "bench_scenes.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "scene/record_arena.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"
#include "trace/list_hierarchy.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Made once per size: the text of a million triangles takes a second to write.
const std::string& mesh_text(int n)
{
    // try_emplace leaves an empty string for a new size, which is then filled in. Later insertions
    // do not move a map's elements, so the returned reference stays good for callers that hold it.
    static std::map<int, std::string> made;
    auto [it, fresh] = made.try_emplace(n);
    if (fresh)
        it->second = lumivex::bench::height_field_scene(n);
    return it->second;
}

// 2·n² triangles: 71 gives 10 082, 224 gives 100 352, 708 gives 1 002 528.
int64_t triangles_of(int n) { return 2ll * n * n; }

void BM_read_mesh(benchmark::State& state)
{
    // The text is fetched before the loop, so writing it is not part of the time measured.
    const int n = static_cast<int>(state.range(0));
    const std::string& text = mesh_text(n);
    for (auto _ : state)
        lumivex::bench::read_whole_scene(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // An iteration-invariant rate is multiplied by the iterations and divided by the time, so this
    // shows triangles per second.
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles_of(n)),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    // A plain counter, reported as it stands: the size of one record, not a rate.
    state.counters["record_bytes"] = static_cast<double>(sizeof(lumivex::object));
}

// The memory of a list's hierarchy, per record it holds.
double hierarchy_bytes(const lumivex::scene_hierarchy& h)
{
    std::size_t bytes = 0, records = 0;
    for (const lumivex::scene_list& l : h.lists) {
        // Capacity is counted rather than size, so room that was reserved but not filled is
        // included. The scene_list objects themselves are not.
        bytes += l.records.capacity() * sizeof(const lumivex::object*) + l.contents.capacity() * sizeof(int32_t) +
                 l.wide.capacity() * sizeof(lumivex::wide_node) + l.leaf_records.capacity() * sizeof(uint32_t) +
                 l.always_tested.capacity() * sizeof(uint32_t) + l.plain_sphere.capacity() +
                 l.spheres.capacity() * sizeof(lumivex::sphere_terms);
        records += l.records.size();
    }
    // With no records the answer is 0, which avoids a division by zero.
    return records == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(records);
}

void BM_build_mesh_hierarchy(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    lumivex::global_info g;
    lumivex::set_defaults(g);
    lumivex::record_arena arena;
    std::istringstream in(mesh_text(n));
    std::ostringstream warnings;
    lumivex::read_scene(g, arena, in, warnings);
    // Reading and both passes over the world are done once, ahead of the loop, so that only the
    // hierarchy is timed.
    lumivex::extent_pass(g.scene.world);
    lumivex::prepare_pass(g.scene.world);
    double per_record = 0.0;
    for (auto _ : state) {
        // The hierarchy lives for one iteration, so releasing it is timed along with building it.
        // It holds pointers to records, so the world must outlive it.
        lumivex::scene_hierarchy h = lumivex::build_scene_hierarchy(g.scene.world);
        // Walks the lists and not their records, so it adds little to the time.
        per_record = hierarchy_bytes(h);
        benchmark::DoNotOptimize(h.lists.data());
    }
    state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles_of(n)),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes_per_triangle"] = per_record;
}

// The whole run, reading included, at 1920 by 1080 on the given threads
// (0: one per CPU).
void BM_render_mesh(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Any second argument other than 0 means one thread; it is not used as a count.
    const unsigned threads = state.range(1) == 0 ? std::thread::hardware_concurrency() : 1u;
    const auto scratch = std::filesystem::temp_directory_path() / "lumivex-bench";
    std::filesystem::create_directories(scratch);
    const auto previous = std::filesystem::current_path();
    // The image name given below is relative, so the run writes it into the scratch directory. The
    // old working directory is put back after the loop.
    std::filesystem::current_path(scratch);
    // args keeps a pointer into this string, so it must stay alive and unchanged until the last
    // run.
    const std::string thread_count = std::to_string(threads);
    // The closing null pointer ends the list as in main's argv and is left out of the count: six
    // entries, an argument count of 5.
    std::vector<const char*> args = {"lumivex", "-threads", thread_count.c_str(), "-o", "hills.png", nullptr};
    for (auto _ : state) {
        // Each run reads its input to the end, so every iteration needs a fresh stream; copying
        // the text into it is timed too.
        std::istringstream in(mesh_text(n));
        std::ostringstream out, err;
        benchmark::DoNotOptimize(lumivex::run_lumivex(static_cast<int>(args.size()) - 1, args.data(), in, out, err));
    }
    std::filesystem::current_path(previous);
    state.counters["threads"] = threads;
    // One ray for each pixel, 2 073 600 in all. The size comes from the resolution written by
    // height_field_scene, not from an option here, so the two must be changed together.
    state.counters["primary_rays"] =
        benchmark::Counter(1920.0 * 1080.0, benchmark::Counter::kIsIterationInvariantRate);
}

// A single iteration is fixed for each size, so a figure is one measurement and not an average
// over many passes.
BENCHMARK(BM_read_mesh)->Arg(71)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_build_mesh_hierarchy)->Arg(71)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
// wall time: the render runs on threads of its own
BENCHMARK(BM_render_mesh)
    ->Args({71, 0})
    ->Args({224, 0})
    ->Args({708, 0})
    ->Args({71, 1})
    ->Args({224, 1})
    ->Args({708, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
