#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "geometry/planar.h"
#include "object_builders.h"
#include "trace/nearest_hit.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lumivex {
namespace {

using testing::fatal_of;
using testing::object_store;

// A flat record as its statement leaves it, then prepared.
object& flat(object_store& s, int16_t type, vector loc, vector v1, vector v2, vector radii = {})
{
    object& o = s.fresh(type);
    o.loc = loc;
    o.vect1 = v1;
    o.vect2 = v2;
    o.vect3 = radii;
    planar_prepare(o);
    return o;
}

TEST(PlanarPrepare, normal_plane_constant_lengths_and_minors)
{
    object_store s;
    const object& p = flat(s, PARALLELOGRAM, {0, 0, 5}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(p.norm.x, 0);
    EXPECT_EQ(p.norm.y, 0);
    EXPECT_EQ(p.norm.z, 1);
    EXPECT_EQ(p.pre_k, 5);
    EXPECT_EQ(p.len1_sq, 1);
    EXPECT_EQ(p.len2_sq, 1);
    EXPECT_EQ(p.pre_a, 1);
    EXPECT_EQ(p.pre_b, 0);
    EXPECT_EQ(p.pre_c, 0);

    // the edges' order decides the normal's side
    const object& swapped = flat(s, TRIANGLE, {0, 0, 5}, {0, 1, 0}, {1, 0, 0});
    EXPECT_EQ(swapped.norm.z, -1);
    EXPECT_EQ(swapped.pre_k, -5);

    // longer, slanted edges: the minors are the unnormalised cross product's z, −y, x
    const object& slanted = flat(s, RING, {1, 2, 3}, {2, 0, 1}, {0, 3, 4});
    EXPECT_EQ(slanted.pre_a, 6);
    EXPECT_EQ(slanted.pre_b, 8);
    EXPECT_EQ(slanted.pre_c, -3);
    EXPECT_EQ(slanted.len1_sq, 5);
    EXPECT_EQ(slanted.len2_sq, 25);
    EXPECT_DOUBLE_EQ(slanted.norm.x, -3 / std::sqrt(109.0));
    EXPECT_DOUBLE_EQ(slanted.norm.y, -8 / std::sqrt(109.0));
    EXPECT_NEAR(slanted.pre_k, (-3 - 16 + 18) / std::sqrt(109.0), 1e-15);

    // the normal is the stored one, wherever it is asked for
    vector n;
    type_ops[RING].normal(n, slanted, vector{100, -7, 3});
    EXPECT_EQ(n.x, slanted.norm.x);
    EXPECT_EQ(n.z, slanted.norm.z);
}

// Each flat kind lies in the plane z = 0 with edges along x and y, so a ray
// along z from (x, y, −5) meets it where u = x and v = y exactly.
struct inclusion_case {
    const char* what;
    int16_t type;
    vector radii;   // RING only
    double x, y;
    bool hit;
};

TEST(FlatInclusion, edges_and_circles_belong_to_the_shape)
{
    const inclusion_case cases[] = {
        {"parallelogram corner loc", PARALLELOGRAM, {}, 0, 0, 1},
        {"parallelogram far corner", PARALLELOGRAM, {}, 1, 1, 1},
        {"parallelogram inside", PARALLELOGRAM, {}, 0.5, 0.25, 1},
        {"parallelogram past u = 1", PARALLELOGRAM, {}, 1.000001, 0.5, 0},
        {"parallelogram past v = 1", PARALLELOGRAM, {}, 0.5, 1.000001, 0},
        {"parallelogram below u = 0", PARALLELOGRAM, {}, -1e-9, 0.5, 0},
        {"parallelogram below v = 0", PARALLELOGRAM, {}, 0.5, -1e-9, 0},
        {"triangle on the far edge", TRIANGLE, {}, 0.5, 0.5, 1},
        {"triangle corner loc", TRIANGLE, {}, 0, 0, 1},
        {"triangle corner loc + vect1", TRIANGLE, {}, 1, 0, 1},
        {"triangle past the far edge", TRIANGLE, {}, 0.6, 0.5, 0},
        {"triangle below u = 0", TRIANGLE, {}, -1e-9, 0.5, 0},
        {"triangle below v = 0", TRIANGLE, {}, 0.5, -1e-9, 0},
        // a smooth triangle is hit exactly where the plain one is
        {"smooth triangle on the far edge", SMOOTH_TRIANGLE, {}, 0.5, 0.5, 1},
        {"smooth triangle corner loc + vect2", SMOOTH_TRIANGLE, {}, 0, 1, 1},
        {"smooth triangle past the far edge", SMOOTH_TRIANGLE, {}, 0.6, 0.5, 0},
        {"smooth triangle below u = 0", SMOOTH_TRIANGLE, {}, -1e-9, 0.5, 0},
        {"smooth triangle below v = 0", SMOOTH_TRIANGLE, {}, 0.5, -1e-9, 0},
        {"ring on the inner circle", RING, {1, 2, 0}, 1, 0, 1},
        {"ring on the outer circle", RING, {1, 2, 0}, 0, 2, 1},
        {"ring between", RING, {1, 2, 0}, -1, -1, 1},
        {"ring in the hole", RING, {1, 2, 0}, 0.999, 0, 0},
        {"ring outside", RING, {1, 2, 0}, 0, -2.001, 0},
        {"disc centre", RING, {0, 2, 0}, 0, 0, 1},
        {"inner radius above the outer", RING, {2, 1, 0}, 1.5, 0, 0},
    };
    for (const inclusion_case& c : cases) {
        object_store s;
        const object& shape = flat(s, c.type, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.radii);
        double t = 0;
        EXPECT_EQ(type_ops[c.type].intersect(s.ray({c.x, c.y, -5}, {0, 0, 1}), shape, t), c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(t, 5) << c.what;
        }
    }
}

TEST(FlatInclusion, a_ring_with_skew_directions_is_an_ellipse)
{
    // V1 and V2 at 45 degrees: u and v are coefficients in that skew basis
    object_store s;
    const double h = std::sqrt(0.5);
    const object& ring = flat(s, RING, {0, 0, 0}, {1, 0, 0}, {h, h, 0}, {0, 1, 0});
    double t = 0;
    // the point (1 + h, h) is u = v = 1, r = √2: outside, though only 1.85 from the centre
    EXPECT_EQ(ring_intersect(s.ray({1 + h, h, -5}, {0, 0, 1}), ring, t), 0);
    // the point (0, 0.9) is u = −0.9, v = 0.9·√2, r ≈ 1.56: outside at 0.9
    EXPECT_EQ(ring_intersect(s.ray({0, 0.9, -5}, {0, 0, 1}), ring, t), 0);
    EXPECT_EQ(ring_intersect(s.ray({0.9, 0, -5}, {0, 0, 1}), ring, t), 1);
}

TEST(FlatPlaneStep, rays_parallel_within_the_threshold_miss)
{
    object_store s;
    // a large square in z = 0; each ray reaches its middle at t = 1, so only
    // the parallel test can turn it away
    const object& square = flat(s, PARALLELOGRAM, {-10, -10, 0}, {20, 0, 0}, {0, 20, 0});
    struct {
        double dz;
        bool hit;
    } cases[] = {{0.001, 1}, {-0.001, 1}, {0.0009, 0}, {-0.0009, 0}, {0.0, 0}};
    for (const auto& c : cases) {
        double t = 0;
        EXPECT_EQ(parallelogram_intersect(s.ray({-1, 0, -c.dz}, {1, 0, c.dz}), square, t), c.hit) << c.dz;
        if (c.hit) {
            EXPECT_EQ(t, 1) << c.dz;
        }
    }
}

TEST(FlatPlaneStep, a_shape_behind_the_origin_is_hit_at_a_negative_distance_that_the_search_drops)
{
    object_store s;
    object& behind = flat(s, TRIANGLE, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const object& ray = s.ray({0.25, 0.25, 5}, {0, 0, 2});
    double t = 0;
    EXPECT_EQ(triangle_intersect(ray, behind, t), 1);
    EXPECT_EQ(t, -2.5);

    s.g.scene.world = &behind;
    trace_context ctx(s.g);
    double dist = 0;
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, ray, dist, 0, nullptr), nullptr);
    EXPECT_EQ(ctx.stats.stat_intersect_tests, 1);
    EXPECT_EQ(ctx.stats.stat_object_hits, 0);

    // and one in front of a farther one is found, at its own distance
    object& in_front = flat(s, RING, {0, 0, 8}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0});
    s.g.scene.world = object_store::link({&behind, &in_front});
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, ray, dist, 0, nullptr), &in_front);
    EXPECT_EQ(dist, 1.5);
}

TEST(PlanarCoords, raw_coefficients_or_lengths_along_the_edges)
{
    object_store s;
    const object& p = flat(s, PARALLELOGRAM, {1, 1, 1}, {2, 0, 0}, {0, 3, 0});
    double u = 0, v = 0;
    planar_coords(p, vector{2, 2.5, 1}, u, v, 1);
    EXPECT_EQ(u, 0.5);
    EXPECT_EQ(v, 0.5);
    // the surface_pos slot asks for lengths
    type_ops[PARALLELOGRAM].surface_pos(p, vector{2, 2.5, 1}, u, v, 0);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 1.5);

    // a ring's directions are unit vectors: both modes agree
    const object& ring = flat(s, RING, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 5, 0});
    double ru = 0, rv = 0;
    planar_coords(ring, vector{-2, 0, 3}, u, v, 1);
    type_ops[RING].surface_pos(ring, vector{-2, 0, 3}, ru, rv, 0);
    EXPECT_EQ(u, 3);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(ru, u);
    EXPECT_EQ(rv, v);
}

struct solve_case {
    const char* what;
    vector e1, e2, rel;
    double u, v;
};

TEST(PlaneSolve, takes_the_first_candidate_that_is_not_exactly_zero)
{
    const solve_case cases[] = {
        {"x-y plane, v from y", {2, 0, 0}, {0, 3, 0}, {1, 1.5, 0}, 0.5, 0.5},
        {"x-y plane, v from x", {1, 0, 0}, {1, 1, 0}, {1.5, 0.5, 0}, 1, 0.5},
        {"x-z plane, v from z", {1, 0, 0}, {0, 0, 1}, {0.25, 0, 0.75}, 0.25, 0.75},
        {"y-z plane, v from z", {0, 1, 0}, {0, 0, 2}, {0, 0.5, 1}, 0.5, 0.5},
        {"the third coordinate is ignored", {1, 0, 0}, {0, 1, 0}, {0.3, 0.4, 9}, 0.3, 0.4},
        // a determinant of 1e-20 on x–y still wins over 2 on x–z: off the
        // plane, the x–z plane would give u = 1, v = 0
        {"nearly edge-on is still used", {1, 0, 0}, {1, 1e-20, 2}, {1, 1e-20, 0}, 0, 1},
    };
    for (const solve_case& c : cases) {
        object_store s;
        const object& shape = flat(s, PARALLELOGRAM, {0, 0, 0}, c.e1, c.e2);
        double u = -99, v = -99;
        plane_solve(c.e1, c.e2, c.rel, u, v, shape.pre_a, shape.pre_b, shape.pre_c);
        EXPECT_DOUBLE_EQ(u, c.u) << c.what;
        EXPECT_DOUBLE_EQ(v, c.v) << c.what;
    }
}

TEST(PlaneSolve, parallel_or_zero_edges_are_an_illegal_object)
{
    const struct {
        vector e1, e2;
    } cases[] = {{{1, 2, 3}, {2, 4, 6}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 0}}};
    for (const auto& c : cases) {
        object_store s;
        const object& shape = flat(s, TRIANGLE, {0, 0, 0}, c.e1, c.e2);
        double u = 0, v = 0;
        const fatal_stop stop = fatal_of([&] { planar_coords(shape, vector{1, 1, 1}, u, v, 0); });
        EXPECT_EQ(stop.kind, illegal_object_type);
        EXPECT_EQ(stop.location, 700);
        // a zero normal: every ray runs parallel to such a shape, so tracing
        // never gets that far
        double t = 0;
        EXPECT_EQ(triangle_intersect(s.ray({0, 0, -5}, {0.1, 0.2, 1}), shape, t), 0);
    }
}

TEST(FlatExtent, corners_of_each_kind_and_boxes_of_any_kind)
{
    object_store s;
    vector lo, hi;
    const object& triangle = flat(s, TRIANGLE, {0, 0, 0}, {2, 0, 0}, {0, -3, 1});
    type_ops[TRIANGLE].extent(lo, hi, triangle);
    EXPECT_EQ(lo.x, 0);
    EXPECT_EQ(lo.y, -3);
    EXPECT_EQ(lo.z, 0);
    EXPECT_EQ(hi.x, 2);
    EXPECT_EQ(hi.y, 0);
    EXPECT_EQ(hi.z, 1);
    // a smooth triangle's box is the plain one's
    const object& smooth = flat(s, SMOOTH_TRIANGLE, {0, 0, 0}, {2, 0, 0}, {0, -3, 1});
    vector smooth_lo, smooth_hi;
    type_ops[SMOOTH_TRIANGLE].extent(smooth_lo, smooth_hi, smooth);
    EXPECT_TRUE(smooth_lo.x == lo.x && smooth_lo.y == lo.y && smooth_lo.z == lo.z);
    EXPECT_TRUE(smooth_hi.x == hi.x && smooth_hi.y == hi.y && smooth_hi.z == hi.z);

    // the far corner loc + vect1 + vect2 counts for a parallelogram
    object& parallelogram = flat(s, PARALLELOGRAM, {1, 1, 1}, {2, -1, 0}, {1, 3, -4});
    type_ops[PARALLELOGRAM].extent(lo, hi, parallelogram);
    EXPECT_EQ(lo.x, 1);
    EXPECT_EQ(lo.y, 0);
    EXPECT_EQ(lo.z, -3);
    EXPECT_EQ(hi.x, 4);
    EXPECT_EQ(hi.y, 4);
    EXPECT_EQ(hi.z, 1);

    // a ring takes the cube of RAD_2, however it lies
    object& ring = flat(s, RING, {5, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 2, 0});
    type_ops[RING].extent(lo, hi, ring);
    EXPECT_EQ(lo.z, -2);
    EXPECT_EQ(hi.x, 7);
    const double h = std::sqrt(0.5);
    const object& tilted = flat(s, RING, {0, 0, 0}, {h, h, 0}, {0, 0, 1}, {0, 2, 0});
    type_ops[RING].extent(lo, hi, tilted);
    EXPECT_EQ(lo.x, -2);
    EXPECT_EQ(hi.y, 2);
    EXPECT_EQ(hi.z, 2);

    // skew directions make an ellipse that reaches past RAD_2 along x: as far
    // as 2·√(1 + 0.6²), at u = 2/√1.36, v = 1.2/√1.36
    const object& skew = flat(s, RING, {0, 0, 0}, {1, 0, 0}, {0.6, 0.8, 0}, {0, 2, 0});
    type_ops[RING].extent(lo, hi, skew);
    EXPECT_DOUBLE_EQ(hi.x, 2 * std::sqrt(1.36));
    EXPECT_DOUBLE_EQ(lo.x, -2 * std::sqrt(1.36));
    EXPECT_EQ(hi.y, 2);
    EXPECT_EQ(lo.z, -2);
    double t = 0;
    EXPECT_EQ(ring_intersect(s.ray({2 * std::sqrt(1.36) - 1e-6, 0.96 / std::sqrt(1.36), -5}, {0, 0, 1}), skew, t), 1);

    object& quadric = s.fresh(QUADRATIC);
    quadric.loc = {0, -20, 0};
    quadric.lower = {-1, -1, -1};
    quadric.upper = {1, 1, 1};
    object& box = s.box({&parallelogram, &ring, &quadric});
    extent_pass(&box);
    EXPECT_EQ(box.lower.x, -1);
    EXPECT_EQ(box.lower.y, -21);
    EXPECT_EQ(box.lower.z, -3);
    EXPECT_EQ(box.upper.x, 7);
    EXPECT_EQ(box.upper.y, 4);
    EXPECT_EQ(box.upper.z, 2);
}

// Perpendicular unit directions whose rounded squares along an axis sum to
// just above 1: the ring is still circular and keeps the cube of RAD_2.
TEST(FlatExtent, a_circular_ring_keeps_the_cube_whatever_its_directions_round_to)
{
    struct directions {
        vector v1;
        vector v2;
    };
    const directions cases[] = {
        {{19, 29, 0}, {-29, 19, 0}},
        {{2, 267, 0}, {-267, 2, 0}},
        {{0, 19, 29}, {0, -29, 19}},
    };
    for (const directions& c : cases) {
        object_store s;
        vector v1 = c.v1;
        vector v2 = c.v2;
        vec_normalise(v1);
        vec_normalise(v2);
        const object& ring = flat(s, RING, {5, 0, 0}, v1, v2, {1, 3, 0});
        vector lo, hi;
        ring_extent(lo, hi, ring);
        EXPECT_EQ(lo.x, 2);
        EXPECT_EQ(lo.y, -3);
        EXPECT_EQ(lo.z, -3);
        EXPECT_EQ(hi.x, 8);
        EXPECT_EQ(hi.y, 3);
        EXPECT_EQ(hi.z, 3);
    }
}

} // namespace
} // namespace lumivex
