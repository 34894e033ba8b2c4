// One intersection test of each kind, and the slab test of a box.
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "geometry/sphere.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumivex;

object make_ray(vector origin, vector direction)
{
    object r{};
    r.type = RAY;
    r.loc = origin;
    r.vect1 = direction;
    return r;
}

void BM_sphere_intersect(benchmark::State& state)
{
    object ball{};
    ball.type = SPHERE;
    ball.loc = {0, 0, 5};
    ball.vect1 = {1, 0, 0};
    sphere_prepare(ball);
    object rays[2] = {make_ray({0, 0, 0}, {0.05, 0.02, 1}), make_ray({0, 0, 0}, {0.5, 0.4, 1})};
    int i = 0;
    for (auto _ : state) {
        double t;
        benchmark::DoNotOptimize(type_ops[ball.type].intersect(rays[i++ & 1], ball, t));
        benchmark::DoNotOptimize(t);
    }
}

void BM_bbox_intersect(benchmark::State& state)
{
    object box{};
    box.type = BBOX;
    box.lower = {-1, -1, 4};
    box.upper = {1, 1, 6};
    object rays[2] = {make_ray({0, 0, 0}, {0.05, 0.02, 1}), make_ray({0, 0, 0}, {0.5, 0.4, 1})};
    int i = 0;
    for (auto _ : state) {
        double t;
        benchmark::DoNotOptimize(type_ops[box.type].intersect(rays[i++ & 1], box, t));
        benchmark::DoNotOptimize(t);
    }
}

BENCHMARK(BM_sphere_intersect);
BENCHMARK(BM_bbox_intersect);

} // namespace
