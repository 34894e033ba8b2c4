/*
 * Checks surfaces of the form a·x² + b·y² + c·z² = d, cut to a box and turned so that their own y
 * axis follows a direction. Most records go through quadric(), which fills one and prepares it;
 * preparation makes the direction a unit vector and works out the four terms that the frame
 * functions take. The tests then follow a record through its uses: ray hits, normals, turning into
 * and out of the surface's frame, and world extents. Some extent cases leave preparation out on
 * purpose, since extents are taken before it in a real run. Records and rays come from an
 * object_store local to each test or case.
 */
#include "base/report.h"
#include "geometry/object.h"
#include "geometry/quadratic.h"
#include "object_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace lumivex {
namespace {

using testing::fatal_of;
using testing::object_store;

// The coefficients of a·x² + b·y² + c·z² = d, with the constant on the right: {1, 1, 1, 4} is a
// sphere of radius 2, because 2² = 4.
struct surface {
    double a, b, c, d;
};

// Bounds in the surface's own frame, measured from its position. The default of 10 each way leaves
// the spheres and cylinder walls used here whole, but still ends a cylinder 10 from its centre
// along the axis.
struct clip_box {
    vector lower{-10, -10, -10};
    vector upper{10, 10, 10};
};

// A QUADRATIC record as its statement leaves it, then prepared.
object& quadric(object_store& s, surface f, vector dir = {0, 1, 0}, clip_box box = {}, vector loc = {})
{
    object& q = s.fresh(QUADRATIC);
    q.loc = loc;
    // The three square coefficients share one vector field; the constant has a field of its own.
    q.vect2 = {f.a, f.b, f.c};
    q.cterm = f.d;
    q.vect1 = dir;
    q.lower = box.lower;
    q.upper = box.upper;
    // Has to come after vect1 is set: it reads the direction, replaces it by its unit vector and
    // derives pre_a to pre_d from it.
    quadratic_prepare(q);
    return q;
}

const surface sphere_of_radius_2{1, 1, 1, 4};
// With b = 0 the height y drops out of the equation, so only the clip box ends the cylinder.
const surface cylinder_about_y{1, 0, 1, 1};
const clip_box short_cylinder{{-10, -1, -10}, {10, 1, 10}};

// t counts lengths of the direction, not world units: the sphere 8 away is met at t = 4 when the
// direction is 2 long. For a miss t is not looked at.
struct intersect_case {
    const char* what;
    surface f;
    clip_box box;
    vector origin, direction;
    bool hit;
    double t;
};

// Each root is tested against the box by itself, so a near point that is cut off gives way to the
// far one. A point exactly on a bound counts as inside.
TEST(QuadraticIntersect, the_smaller_root_in_the_box_beyond_the_epsilon)
{
    // Two rows worked through. Near wall cut off: from (-5, 4, 0) along (1, -0.6, 0) the wall x =
    // -1 is met at t = 4 with y = 1.6, above the bound of 1; x = 1 is met at t = 6 with y = 0.4,
    // which is kept. Asymptote: x = t and y = t - 3 turn x² - y² = 1 into 6t - 9 = 1, so t = 10/6.
    const intersect_case cases[] = {
        {"sphere from outside", sphere_of_radius_2, {}, {0, 0, -10}, {0, 0, 1}, 1, 8},
        {"sphere, direction of length 2", sphere_of_radius_2, {}, {0, 0, -10}, {0, 0, 2}, 1, 4},
        {"sphere wholly behind", sphere_of_radius_2, {}, {0, 0, 10}, {0, 0, 1}, 0, 0},
        {"sphere with negated terms", {-1, -1, -1, -4}, {}, {0, 0, -10}, {0, 0, 1}, 1, 8},
        {"cylinder from outside", cylinder_about_y, {}, {-5, 0, 0}, {1, 0, 0}, 1, 4},
        {"cylinder from inside", cylinder_about_y, {}, {0, 0, 0}, {1, 0, 0}, 1, 1},
        {"tangent: a double root hits", cylinder_about_y, {}, {-5, 0, 1}, {1, 0, 0}, 1, 5},
        {"just beside the cylinder", cylinder_about_y, {}, {-5, 0, 1.000001}, {1, 0, 0}, 0, 0},
        {"near wall cut off: the inner side of the far wall", cylinder_about_y, short_cylinder, {-5, 4, 0},
         {1, -0.6, 0}, 1, 6},
        {"both points above the box", cylinder_about_y, short_cylinder, {-5, 3, 0}, {1, 0, 0}, 0, 0},
        {"both points exactly on the top bound", cylinder_about_y, short_cylinder, {-5, 1, 0}, {1, 0, 0}, 1, 4},
        {"far point exactly on a side bound", cylinder_about_y, {{-10, -10, -10}, {1, 10, 10}}, {0, 0, 0},
         {1, 0, 0}, 1, 1},
        {"near point exactly on XMIN", cylinder_about_y, {{-1, -10, -10}, {10, 10, 10}}, {-5, 0, 0}, {1, 0, 0}, 1, 4},
        {"near point exactly on YMIN", sphere_of_radius_2, {{-10, -2, -10}, {10, 10, 10}}, {0, -5, 0}, {0, 1, 0}, 1,
         3},
        {"near point exactly on ZMIN", sphere_of_radius_2, {{-10, -10, -2}, {10, 10, 10}}, {0, 0, -10}, {0, 0, 1}, 1,
         8},
        {"far point just past a side bound", cylinder_about_y, {{-10, -10, -10}, {0.999999, 10, 10}}, {0, 0, 0},
         {1, 0, 0}, 0, 0},
        {"parallel to the axis, inside", cylinder_about_y, {}, {0.5, -20, 0}, {0, 1, 0}, 0, 0},
        {"parallel to the axis, outside", cylinder_about_y, {}, {5, -20, 0}, {0, 1, 0}, 0, 0},
        // x² − y² = 1 met along its asymptote's direction: no t² term, one root
        {"along an asymptote", {1, -1, 0, 1}, {}, {0, -3, 0}, {1, 1, 0}, 1, 10.0 / 6},
        {"no coefficient at all", {0, 0, 0, 0}, {}, {0, 0, -5}, {0, 0, 1}, 0, 0},
        {"only a constant", {0, 0, 0, 1}, {}, {0, 0, -5}, {0, 0, 1}, 0, 0},
        {"a minimum above its maximum", sphere_of_radius_2, {{5, -10, -10}, {-5, 10, 10}}, {0, 0, -10},
         {0, 0, 1}, 0, 0},
    };
    for (const intersect_case& c : cases) {
        object_store s;
        const object& q = quadric(s, c.f, {0, 1, 0}, c.box);
        double t = 0;
        // Called through the type table, which ties the QUADRATIC slot to the function as well as
        // checking its result.
        EXPECT_EQ(type_ops[QUADRATIC].intersect(s.ray(c.origin, c.direction), q, t), c.hit) << c.what;
        if (c.hit) {
            EXPECT_DOUBLE_EQ(t, c.t) << c.what;
        }
    }
}

TEST(QuadraticIntersect, works_about_the_position)
{
    object_store s;
    const object& q = quadric(s, sphere_of_radius_2, {0, 1, 0}, {}, {3, -2, 7});
    double t = 0;
    // Less the position (3, -2, 7) this ray starts at (0, 0, -10), the first sphere case again,
    // hence t = 8.
    EXPECT_EQ(quadratic_intersect(s.ray({3, -2, -3}, {0, 0, 1}), q, t), 1);
    EXPECT_EQ(t, 8);
    // the box is relative to the position too
    object& clipped = quadric(s, cylinder_about_y, {0, 1, 0}, short_cylinder, {0, 5, 0});
    // The position is at y = 5 and the box reaches 1 either way. Height 5.5 lies within it; 0.5 is
    // 4.5 below and misses, though it would pass if the box were taken about the world's origin.
    EXPECT_EQ(quadratic_intersect(s.ray({-5, 5.5, 0}, {1, 0, 0}), clipped, t), 1);
    EXPECT_EQ(quadratic_intersect(s.ray({-5, 0.5, 0}, {1, 0, 0}), clipped, t), 0);
}

// The gradient runs along (a·x, b·y, c·z), so it depends on the signs of the coefficients:
// negating all four leaves the same points but turns the normal round. At a cone's apex it is zero
// and must come back as zero, not as a division by zero.
TEST(QuadraticNormal, unit_gradient_towards_increasing_f)
{
    object_store s;
    const struct {
        const char* what;
        surface f;
        vector at, expected;
    } cases[] = {
        {"sphere", sphere_of_radius_2, {0, 0, -2}, {0, 0, -1}},
        {"cylinder: no part along the axis", cylinder_about_y, {0.6, 3, 0.8}, {0.6, 0, 0.8}},
        {"cone", {1, -1, 1, 0}, {1, 1, 0}, {1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0}},
        {"negated sphere points inwards", {-1, -1, -1, -4}, {0, 2, 0}, {0, -1, 0}},
        {"cone apex: the zero gradient stays zero", {1, -1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const object& q = quadric(s, c.f, {0, 1, 0}, {}, {1, 2, 3});
        vector n;
        // The table gives points relative to the surface, so the position (1, 2, 3) is added to
        // get the world point that the slot expects.
        type_ops[QUADRATIC].normal(n, q, vector{c.at.x + 1, c.at.y + 2, c.at.z + 3});
        EXPECT_DOUBLE_EQ(n.x, c.expected.x) << c.what;
        EXPECT_DOUBLE_EQ(n.y, c.expected.y) << c.what;
        EXPECT_DOUBLE_EQ(n.z, c.expected.z) << c.what;
    }
}

// In the cases, pre_c is the x–z length of the unit direction and pre_d its y part. pre_b is z
// divided by that x–z length and pre_a the size of x divided by it, without its sign. When the x–z
// length is 0, pre_a and pre_b are both 0, which stands for no turn.
struct prepare_case {
    const char* what;
    vector dir, unit;
    double pre_a, pre_b, pre_c, pre_d;
};

TEST(QuadraticPrepare, unit_dir_and_the_terms_of_its_two_rotations)
{
    const double h = std::sqrt(0.5);
    // For {-3, 0, 4} the length is 5, so the unit vector is (-0.6, 0, 0.8). Its x–z length is 1,
    // which gives 0.6, 0.8 and 1, and its y part gives 0.
    const prepare_case cases[] = {
        {"default", {0, 1, 0}, {0, 1, 0}, 0, 0, 0, 1},
        {"along y, any length", {0, 2, 0}, {0, 1, 0}, 0, 0, 0, 1},
        {"down", {0, -1, 0}, {0, -1, 0}, 0, 0, 0, -1},
        // the cosine comes from a square root: 0.6, not −0.6
        {"negative x", {-3, 0, 4}, {-0.6, 0, 0.8}, 0.6, 0.8, 1, 0},
        {"diagonal", {1, 1, 0}, {h, h, 0}, 1, 0, h, h},
        {"along z", {0, 0, 5}, {0, 0, 1}, 0, 1, 1, 0},
        {"zero", {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0},
        // the x–z divisor underflows to 0: no turn, as for the default
        {"x too small to square", {1e-200, 1, 0}, {1e-200, 1, 0}, 0, 0, 0, 1},
    };
    for (const prepare_case& c : cases) {
        object_store s;
        const object& q = quadric(s, cylinder_about_y, c.dir);
        EXPECT_DOUBLE_EQ(q.vect1.x, c.unit.x) << c.what;
        EXPECT_DOUBLE_EQ(q.vect1.y, c.unit.y) << c.what;
        EXPECT_DOUBLE_EQ(q.vect1.z, c.unit.z) << c.what;
        EXPECT_DOUBLE_EQ(q.pre_a, c.pre_a) << c.what;
        EXPECT_DOUBLE_EQ(q.pre_b, c.pre_b) << c.what;
        EXPECT_DOUBLE_EQ(q.pre_c, c.pre_c) << c.what;
        EXPECT_DOUBLE_EQ(q.pre_d, c.pre_d) << c.what;
    }
}

// As a std::vector the three parts can be compared in one exact check, and a failure prints them
// all.
std::vector<double> values_of(const vector& v) { return {v.x, v.y, v.z}; }

// The tolerance is absolute, meant for values of about the size used here; it leaves room for the
// rounding of square roots and products.
void expect_near(const vector& got, const vector& expected, const char* what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-12) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-12) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-12) << what;
}

// Takes its argument by value because vec_normalise works in place, so the caller's vector keeps
// its length.
vector unit(vector v)
{
    vec_normalise(v);
    return v;
}

TEST(SurfaceFrame, the_frame_y_axis_runs_along_dir_and_back_is_the_inverse)
{
    // No direction here has a negative x. The prepared terms drop that sign, so such a direction
    // would not come back as itself; the next test covers those.
    const vector dirs[] = {{0, 1, 0}, {1, 1, 0}, {1, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1},
                           {0.3, -0.5, 0.8}, {2, 1, -3}, {0, -1, 0}};
    // Three parts of different size and mixed sign, so that swapped axes or a lost sign would
    // show.
    const vector probe{0.7, -1.3, 2.9};
    for (const vector& dir : dirs) {
        object_store s;
        const object& q = quadric(s, cylinder_about_y, dir);
        const double a = q.pre_a, b = q.pre_b, c = q.pre_c, d = q.pre_d;
        vector axis;
        // The surface's axis is y in its own frame, so turning (0, 1, 0) outwards must give the
        // unit direction.
        from_surface_frame(vector{0, 1, 0}, axis, a, b, c, d);
        expect_near(axis, unit(dir), "the frame's y axis in the world");
        vector back;
        to_surface_frame(unit(dir), back, a, b, c, d);
        expect_near(back, vector{0, 1, 0}, "DIR in the frame");
        // a rotation: lengths and the round trip are kept, in place as well
        vector there, again;
        to_surface_frame(probe, there, a, b, c, d);
        // Compares squared lengths, which a rotation leaves unchanged.
        EXPECT_NEAR(vec_dot(there, there), vec_dot(probe, probe), 1e-12);
        from_surface_frame(there, again, a, b, c, d);
        expect_near(again, probe, "round trip");
        vector in_place = probe;
        // The same vector is input and output, so the function must have read all three parts
        // before it writes the first. The results are compared exactly, as the arithmetic is the
        // same.
        to_surface_frame(in_place, in_place, a, b, c, d);
        EXPECT_EQ(in_place.x, there.x);
        EXPECT_EQ(in_place.y, there.y);
        EXPECT_EQ(in_place.z, there.z);
    }
}

TEST(SurfaceFrame, upright_down_and_mirrored_dirs)
{
    object_store s;
    vector out;
    // the default: both pairs of terms give the identity, exactly
    const object& upright = quadric(s, cylinder_about_y, {0, 1, 0});
    // Compared exactly: pre_a and pre_b are both 0 here, and used as a plain sine and cosine they
    // would wipe out x and z instead of leaving them alone.
    to_surface_frame(vector{0.1, 0.2, 0.3}, out, upright.pre_a, upright.pre_b, upright.pre_c, upright.pre_d);
    EXPECT_EQ(out.x, 0.1);
    EXPECT_EQ(out.y, 0.2);
    EXPECT_EQ(out.z, 0.3);
    // straight down: half a turn about z
    const object& down = quadric(s, cylinder_about_y, {0, -1, 0});
    to_surface_frame(vector{1, 2, 3}, out, down.pre_a, down.pre_b, down.pre_c, down.pre_d);
    EXPECT_EQ(out.x, -1);
    EXPECT_EQ(out.y, -2);
    EXPECT_EQ(out.z, 3);
    // a negative x component turns the surface as its mirror image in x
    const object& mirrored = quadric(s, cylinder_about_y, {-3, 0, 4});
    // The unit direction is (-0.6, 0, 0.8), but pre_a holds 0.6, so the axis comes out with x
    // positive.
    from_surface_frame(vector{0, 1, 0}, out, mirrored.pre_a, mirrored.pre_b, mirrored.pre_c, mirrored.pre_d);
    expect_near(out, vector{0.6, 0, 0.8}, "mirrored axis");
    const object& diagonal_mirror = quadric(s, cylinder_about_y, {-1, 1, 0});
    from_surface_frame(vector{0, 1, 0}, out, diagonal_mirror.pre_a, diagonal_mirror.pre_b, diagonal_mirror.pre_c,
                       diagonal_mirror.pre_d);
    expect_near(out, unit({1, 1, 0}), "mirrored diagonal axis");
}

TEST(QuadraticIntersect, a_tilted_cylinder_lies_along_its_dir)
{
    // radius 0.1 about the axis through the origin along (1, 1, 0)
    object_store s;
    // The constant is the radius squared: 0.1² = 0.01.
    const object& q = quadric(s, {1, 0, 1, 0.01}, {1, 1, 0});
    const vector along = unit({1, 1, 0});
    // At right angles to the axis and in the same z = 0 plane, so a step of k along either vector
    // ends equally far from the centre.
    const vector across = unit({1, -1, 0});
    double t = 0;
    // The values reach 6 either way, well inside the bounds at 10, so the box cuts nothing off in
    // this loop.
    for (double k : {-6.0, -1.0, 0.0, 2.5, 6.0}) {
        // a ray along z through a point of the axis meets the wall 0.1 before it
        const vector on_axis{k * along.x, k * along.y, 0};
        EXPECT_EQ(quadratic_intersect(s.ray({on_axis.x, on_axis.y, -5}, {0, 0, 1}), q, t), 1) << k;
        // The ray starts at z = -5 and the wall over the axis is at z = -0.1.
        EXPECT_NEAR(t, 4.9, 1e-12) << k;
        vector n;
        vector p{on_axis.x, on_axis.y, -0.1};
        quadratic_normal(n, q, p);
        expect_near(n, vector{0, 0, -1}, "normal across the axis");
        // the same distance across the axis is outside
        if (k != 0.0) {
            // For k = 0 this point would be on the axis itself, so that value is left out; the
            // others are at least 1 away from a cylinder of radius 0.1.
            const vector beside{k * across.x, k * across.y, 0};
            EXPECT_EQ(quadratic_intersect(s.ray({beside.x, beside.y, -5}, {0, 0, 1}), q, t), 0) << k;
        }
    }
    // the box bounds the axis at ±10 along DIR, not along the world's y
    EXPECT_EQ(quadratic_intersect(s.ray({9.8 * along.x, 9.8 * along.y, -5}, {0, 0, 1}), q, t), 1);
    // At 10.2 along the axis the world's y is only about 7.2, so a box held to the world's axes
    // would let this ray hit.
    EXPECT_EQ(quadratic_intersect(s.ray({10.2 * along.x, 10.2 * along.y, -5}, {0, 0, 1}), q, t), 0);
    // rays parallel to the tilted axis, inside and outside it, miss
    EXPECT_EQ(quadratic_intersect(s.ray({-20 * along.x, -20 * along.y, 0.05}, along), q, t), 0);
    EXPECT_EQ(quadratic_intersect(s.ray({-20 * along.x, -20 * along.y, 0.5}, along), q, t), 0);
}

TEST(QuadraticIntersect, a_dir_straight_down_turns_the_box_with_the_surface)
{
    // a cylinder kept to 0 ≤ y ≤ 5 of its own frame, which points down
    object_store s;
    const object& q = quadric(s, cylinder_about_y, {0, -1, 0}, {{-10, 0, -10}, {10, 5, 10}});
    double t = 0;
    // World y = -2 is 2 along the downward axis, within 0 to 5, and the wall x = -1 is 4 from the
    // start. World y = 2 is -2 in the frame, so the second ray misses.
    EXPECT_EQ(quadratic_intersect(s.ray({-5, -2, 0}, {1, 0, 0}), q, t), 1);
    EXPECT_DOUBLE_EQ(t, 4);
    EXPECT_EQ(quadratic_intersect(s.ray({-5, 2, 0}, {1, 0, 0}), q, t), 0);
}

TEST(QuadraticExtent, the_bounds_about_the_position_turned_with_the_surface)
{
    object_store s;
    const clip_box box{{-1, -2, -3}, {4, 5, 6}};
    vector lo, hi;
    // upright, in any length: the bounds as offsets along the world axes
    object& upright = s.fresh(QUADRATIC);
    upright.loc = {10, 20, 30};
    // This record is never prepared, so the extent has to cope with a direction of length 2
    // without stretching the bounds.
    upright.vect1 = {0, 2, 0};
    upright.lower = box.lower;
    upright.upper = box.upper;
    type_ops[QUADRATIC].extent(lo, hi, upright);
    // Position plus bound on each axis: 10 - 1, 20 - 2 and 30 - 3 below, 10 + 4, 20 + 5 and 30 + 6
    // above.
    EXPECT_EQ(values_of(lo), (std::vector<double>{9, 18, 27}));
    EXPECT_EQ(values_of(hi), (std::vector<double>{14, 25, 36}));

    // DIR along x: the frame's (x, y, z) is the world's (y, −x, z); the extent
    // pass runs before prepare, so DIR is not yet unit length
    object& lying = s.fresh(QUADRATIC);
    lying.loc = {10, 20, 30};
    lying.vect1 = {3, 0, 0};
    lying.lower = box.lower;
    lying.upper = box.upper;
    type_ops[QUADRATIC].extent(lo, hi, lying);
    // World x takes the frame's y, -2 to 5, giving 8 to 15. World y takes minus the frame's x: -1
    // to 4 becomes -4 to 1, giving 16 to 21, so lower and upper change places. z keeps 27 to 36.
    EXPECT_EQ(values_of(lo), (std::vector<double>{8, 16, 27}));
    EXPECT_EQ(values_of(hi), (std::vector<double>{15, 21, 36}));

    // a tilted surface: every point it can be hit at lies in the extent
    const object& tilted = quadric(s, cylinder_about_y, {1, 2, 0.5}, {{-1, -3, -1}, {1, 3, 1}}, {1, 1, 1});
    // This record has been prepared, so the extent must work from a unit direction too.
    type_ops[QUADRATIC].extent(lo, hi, tilted);
    // The grid reaches 5 either way from the position at (1, 1), while the box's corners are √11,
    // about 3.3, from it, so the rays cover the whole surface as seen along z. Steps of 0.25 are
    // exact in binary, so x = 6 is reached.
    for (double x = -4; x <= 6; x += 0.25)
        for (double y = -4; y <= 6; y += 0.25) {
            double t = 0;
            const object& ray = s.ray({x, y, -10}, {0, 0, 1});
            // Rays that miss say nothing about the extent.
            if (quadratic_intersect(ray, tilted, t) == 0)
                continue;
            vector p;
            ray_point(p, ray, t);
            // Only containment is asked for: the extent may be larger than the surface, but no hit
            // may lie outside it, not even by rounding.
            EXPECT_TRUE(lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z)
                << x << " " << y;
        }
}

} // namespace
} // namespace lumivex
