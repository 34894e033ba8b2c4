// Whole renders of large images on a given number of threads: the grid of 144
// spheres at 2560x1600 and 10 000 spheres in one list at 1280x800.  The
// argument is the thread count; 0 stands for every core of the machine.
#include "app/run.h"
#include "bench_scenes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace {

unsigned thread_count(int64_t arg)
{
    return arg > 0 ? static_cast<unsigned>(arg) : std::max(1u, std::thread::hardware_concurrency());
}

void render_at(benchmark::State& state, const std::string& scene, const char* width, const char* height)
{
    const auto scratch = std::filesystem::temp_directory_path() / "lumivex-scan-bench";
    std::filesystem::create_directories(scratch);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    const char* argv[] = {"lumivex", "-xres", width, "-yres", height, nullptr};
    lumivex::run_options options;
    options.threads = thread_count(state.range(0));
    for (auto _ : state) {
        std::istringstream in(scene);
        std::ostringstream out, err;
        if (lumivex::run_lumivex(5, argv, in, out, err, options) != 0) {
            state.SkipWithError(out.str().c_str());
            break;
        }
    }
    std::filesystem::current_path(previous);
    state.counters["threads"] = options.threads;
}

void BM_grid_144_2560x1600(benchmark::State& state)
{
    render_at(state, lumivex::bench::sphere_grid_scene(12, 12), "2560", "1600");
}

void BM_list_10000_1280x800(benchmark::State& state)
{
    render_at(state, lumivex::bench::sphere_list_scene(100), "1280", "800");
}

BENCHMARK(BM_grid_144_2560x1600)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_list_10000_1280x800)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
