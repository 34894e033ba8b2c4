// Whole renders: primary rays per second and the work per ray.
#include "app/run.h"
#include "bench_scenes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The number printed after a label of the statistics report.
double report_value(const std::string& report, const std::string& label)
{
    const std::size_t at = report.find(label);
    return at == std::string::npos ? 0.0 : std::atof(report.c_str() + at + label.size());
}

void render(benchmark::State& state, const std::string& scene, std::vector<const char*> args = {})
{
    const auto scratch = std::filesystem::temp_directory_path() / "lumivex-bench";
    std::filesystem::create_directories(scratch);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    args.insert(args.begin(), "lumivex");
    const int argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    std::string report;
    for (auto _ : state) {
        std::istringstream in(scene);
        std::ostringstream out, err;
        benchmark::DoNotOptimize(lumivex::run_lumivex(argc, args.data(), in, out, err));
        report = out.str();
    }
    std::filesystem::current_path(previous);
    const double primary = report_value(report, "Primary              : ");
    const double tests = report_value(report, "Intersect tests         : ");
    const double rays = report_value(report, "Rays traced             : ");
    state.counters["primary_rays"] = benchmark::Counter(primary, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["all_rays"] = benchmark::Counter(rays, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["intersect_tests"] = benchmark::Counter(tests, benchmark::Counter::kIsIterationInvariantRate);
    // render time per intersection test, shading included (shown as e.g. 33.9n: nanoseconds)
    state.counters["seconds_per_test"] =
        benchmark::Counter(tests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_render_demo(benchmark::State& state) { render(state, lumivex::bench::demo_scene()); }
void BM_render_100_spheres(benchmark::State& state) { render(state, lumivex::bench::sphere_grid_scene(10, 10)); }
void BM_render_10000_spheres(benchmark::State& state) { render(state, lumivex::bench::sphere_grid_scene(100, 100)); }

// The showcase at 320 by 200: one ray per pixel, 3 by 3 samples, and 3 by 3
// samples only where the one-ray picture has an edge.
const std::vector<const char*> showcase_size = {"-xres", "320", "-yres", "200"};
std::vector<const char*> with(std::vector<const char*> args, std::initializer_list<const char*> more)
{
    args.insert(args.end(), more);
    return args;
}
void BM_render_showcase(benchmark::State& state) { render(state, lumivex::bench::showcase_scene(), showcase_size); }
void BM_render_showcase_aa3(benchmark::State& state)
{
    render(state, lumivex::bench::showcase_scene(), with(showcase_size, {"-aa", "3"}));
}
void BM_render_showcase_aa3_adaptive(benchmark::State& state)
{
    render(state, lumivex::bench::showcase_scene(), with(showcase_size, {"-aa", "3", "-aathreshold", "16"}));
}

// wall time: the render runs on a thread of its own, so the benchmark
// thread's processor time says nothing of it, nor do rates taken from it
BENCHMARK(BM_render_demo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_render_100_spheres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_render_10000_spheres)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_render_showcase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_render_showcase_aa3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_render_showcase_aa3_adaptive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
