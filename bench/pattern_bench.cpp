// Pattern evaluation at one surface point: the work of every shaded hit on a
// patterned object and of every hit on an object with REMOVE holes.
#include "geometry/object.h"
#include "geometry/sphere.h"
#include "scene/settings.h"
#include "trace/surface_patterns.h"
#include "trace/trace_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>

namespace {

using namespace lumivex;

// A tile holding a ten-pointed star outline and a circle, laid over a sphere.
struct star_tile {
    star_tile()
    {
        set_defaults(g);
        ball.type = SPHERE;
        ball.loc = {0, 0, 0};
        ball.vect1 = {1, 0, 0};
        sphere_prepare(ball);
        head.kind = pattern_head;
        head.x_size = 1;
        head.y_size = 1;
        pattern& star = records.emplace_back();
        star.kind = POLYGON;
        for (int k = 0; k <= 10; ++k) {
            const double r = k % 2 == 0 ? 0.42 : 0.17;
            const double a = 0.6283185307 * (k % 10);
            pattern& q = records.emplace_back();
            q.start_x = 0.5 + r * std::cos(a);
            q.start_y = 0.5 + r * std::sin(a);
            q.points = star.points;
            star.points = &q;
        }
        pattern& dot = records.emplace_back();
        dot.kind = CIRCLE;
        dot.radius = 0.05;
        dot.next = &star;
        head.shapes = &dot;
    }
    global_info g;
    object ball{};
    pattern head{};
    std::deque<pattern> records;
};

void BM_pattern_match(benchmark::State& state)
{
    star_tile tile;
    trace_context ctx(tile.g);
    const vector points[2] = {{0.6, 0.48, 0.64}, {-0.3, 0.9, -0.316227766}};
    surface_info attr;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern_match(ctx, tile.ball, &tile.head, points[i++ & 1], &attr, 0.25, 0.25));
}

BENCHMARK(BM_pattern_match);

} // namespace
