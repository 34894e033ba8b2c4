// The nearest-hit search over lists of spheres, and one fully shaded hit.
#include "geometry/object.h"
#include "scene/settings.h"
#include "trace/list_hierarchy.h"
#include "trace/nearest_hit.h"
#include "trace/shading.h"
#include "trace/trace_context.h"

#include "bench_records.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

namespace {

using namespace lumivex;
using lumivex::bench::make_ray;

// A world of n unit spheres in a square grid at z = 20; the ray of the
// benchmarks hits the one at (0, −2.5, 20).
struct sphere_world {
    explicit sphere_world(int n)
    {
        set_defaults(g);
        int columns = 1;
        while (columns * columns < n)
            ++columns;
        for (int i = 0; i < n; ++i) {
            object& s = records.emplace_back();
            s.type = SPHERE;
            s.attr = g.scene.defaults;
            s.loc = {(i % columns - columns / 2) * 2.5, (i / columns - columns / 2) * 2.5, 20.0};
            s.vect1 = {1.0, 0, 0};
            s.xmult = s.ymult = 1.0;
            s.next = g.scene.world;
            g.scene.world = &s;
        }
        prepare_pass(g.scene.world);
    }

    object& lamp(vector position)
    {
        object& l = records.emplace_back();
        l.type = LAMP;
        l.loc = position;
        l.vect1 = {1, 30, 0};
        l.attr.amb = {255, 255, 255};
        l.next = g.scene.lamps;
        g.scene.lamps = &l;
        return l;
    }

    global_info g;
    std::deque<object> records;
};

// One search of the world, timed over and over.
void time_search(benchmark::State& state, const sphere_world& world, const scene_hierarchy* hierarchy = nullptr)
{
    trace_context ctx(world.g);
    ctx.hierarchy = hierarchy;
    const object ray = make_ray({0, 0, 0}, {0.01, -0.12, 1});
    for (auto _ : state) {
        double t;
        benchmark::DoNotOptimize(nearest_hit(ctx, world.g.scene.world, ray, t, 0, nullptr));
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
}

void BM_nearest_hit(benchmark::State& state)
{
    sphere_world world(static_cast<int>(state.range(0)));
    time_search(state, world);
}

// The same search through the hierarchy of the list, with the same counts.
void BM_nearest_hit_through_hierarchy(benchmark::State& state)
{
    sphere_world world(static_cast<int>(state.range(0)));
    const scene_hierarchy hierarchy = build_scene_hierarchy(world.g.scene.world);
    time_search(state, world, &hierarchy);
}

// Searches through the hierarchy for a fan of rays, each in a direction of
// its own, over the grid of spheres: as a picture's rays, which no two share,
// and as shadow rays (shadow in range 1), which find every sphere on their
// way.  One iteration is one search.
void BM_fan_of_searches_through_hierarchy(benchmark::State& state)
{
    sphere_world world(static_cast<int>(state.range(0)));
    const scene_hierarchy hierarchy = build_scene_hierarchy(world.g.scene.world);
    trace_context ctx(world.g);
    ctx.hierarchy = &hierarchy;
    constexpr int side = 32;
    std::vector<object> rays;
    for (int i = 0; i < side * side; ++i) {
        const double x = (i % side - side / 2 + 0.5) / side;
        const double y = (i / side - side / 2 + 0.5) / side;
        rays.push_back(make_ray({0, 0, 0}, {x, y, 1}));
    }
    const bool shadow = state.range(1) != 0;
    std::size_t next = 0;
    for (auto _ : state) {
        double t;
        benchmark::DoNotOptimize(nearest_hit(ctx, world.g.scene.world, rays[next], t, shadow, nullptr));
        next = next + 1 == rays.size() ? 0 : next + 1;
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
}

// Building the hierarchy of one list of n spheres.
void BM_build_hierarchy(benchmark::State& state)
{
    sphere_world world(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(build_scene_hierarchy(world.g.scene.world));
    state.counters["objects"] = static_cast<double>(state.range(0));
}

void BM_shaded_hit(benchmark::State& state)
{
    sphere_world world(10);
    world.lamp({10, 10, -10});
    world.lamp({-10, 5, -5});
    for (object& s : world.records)
        s.attr.reflect = 128;
    trace_context ctx(world.g);
    const object ray = make_ray({0, 0, 0}, {0.01, -0.12, 1});
    for (auto _ : state) {
        trace_color c;
        trace_ray(ctx, ray, c, 1.0);
        benchmark::DoNotOptimize(c);
    }
}

BENCHMARK(BM_nearest_hit)->Arg(8)->Arg(16)->Arg(32)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_nearest_hit_through_hierarchy)->Arg(8)->Arg(16)->Arg(32)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_fan_of_searches_through_hierarchy)->Args({144, 0})->Args({144, 1})->Args({102400, 0});
BENCHMARK(BM_build_hierarchy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shaded_hit);

} // namespace
