// One intersection test of each kind, and the slab test of a box.
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "geometry/planar.h"
#include "geometry/quadratic.h"
#include "geometry/sphere.h"

#include "bench_records.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumivex;
using lumivex::bench::make_ray;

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

// Times one object's intersection test through type_ops, alternating a ray
// that hits it with one that misses it.
void time_intersections(benchmark::State& state, const object& obj, const object (&rays)[2])
{
    int i = 0;
    for (auto _ : state) {
        double t;
        benchmark::DoNotOptimize(type_ops[obj.type].intersect(rays[i++ & 1], obj, t));
        benchmark::DoNotOptimize(t);
    }
}

// A slanted shape about 5 units ahead, placed so that the first ray hits it.
object flat_shape(int16_t type, vector loc, vector radii = {})
{
    object o{};
    o.type = type;
    o.loc = loc;
    o.vect1 = {2, 0, 0.5};
    o.vect2 = {0, 2, 0.5};
    o.vect3 = radii;
    if (type == RING) {
        vec_normalise(o.vect1);
        vec_normalise(o.vect2);
    }
    planar_prepare(o);
    return o;
}

// Both rays meet the plane; the second passes outside the shape.
const object flat_rays[2] = {make_ray({0, 0, 0}, {0.05, 0.02, 1}), make_ray({0, 0, 0}, {0.5, 0.4, 1})};

void BM_parallelogram_intersect(benchmark::State& state)
{
    time_intersections(state, flat_shape(PARALLELOGRAM, {-1, -1, 5}), flat_rays);
}

void BM_triangle_intersect(benchmark::State& state)
{
    time_intersections(state, flat_shape(TRIANGLE, {-0.5, -0.5, 5}), flat_rays);
}

void BM_ring_intersect(benchmark::State& state)
{
    time_intersections(state, flat_shape(RING, {0, 0, 5}, {0.2, 1, 0}), flat_rays);
}

// A clipped cylinder of radius 1 in front of the origin.
object cylinder(vector dir)
{
    object q{};
    q.type = QUADRATIC;
    q.loc = {0, 0, 5};
    q.vect1 = dir;
    q.vect2 = {1, 0, 1};
    q.cterm = 1;
    q.lower = {-10, -2, -10};
    q.upper = {10, 2, 10};
    quadratic_prepare(q);
    return q;
}

const object quadric_rays[2] = {make_ray({0, 0, 0}, {0.05, 0.02, 1}), make_ray({0, 0, 0}, {0.5, 0.4, 1})};

void BM_quadratic_intersect_default_dir(benchmark::State& state)
{
    time_intersections(state, cylinder({0, 1, 0}), quadric_rays);
}

void BM_quadratic_intersect_tilted_dir(benchmark::State& state)
{
    time_intersections(state, cylinder({1, 2, 0.5}), quadric_rays);
}

BENCHMARK(BM_sphere_intersect);
BENCHMARK(BM_bbox_intersect);
BENCHMARK(BM_parallelogram_intersect);
BENCHMARK(BM_triangle_intersect);
BENCHMARK(BM_ring_intersect);
BENCHMARK(BM_quadratic_intersect_default_dir);
BENCHMARK(BM_quadratic_intersect_tilted_dir);

} // namespace
