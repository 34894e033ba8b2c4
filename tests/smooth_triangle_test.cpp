// Smooth triangles: hit where the plain triangle is, shaded with the normal
// interpolated from the corners.
#include "base/report.h"
#include "geometry/object.h"
#include "geometry/planar.h"
#include "geometry/smooth_triangle.h"
#include "geometry/transform.h"
#include "object_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumivex {
namespace {

using testing::object_store;

// The triangle (0,0,0), (2,0,0), (0,2,0) in the plane z = 0, prepared, with
// the given corner normals.
object& smooth(object_store& s, vector n0, vector n1, vector n2)
{
    object& o = s.fresh(SMOOTH_TRIANGLE);
    o.vect1 = {2, 0, 0};
    o.vect2 = {0, 2, 0};
    corner_normal(o, 0) = n0;
    corner_normal(o, 1) = n1;
    corner_normal(o, 2) = n2;
    planar_prepare(o);
    return o;
}

double length(const vector& v) { return std::sqrt(vec_dot(v, v)); }

TEST(SmoothTriangleNormal, interpolates_the_corner_normals_across_the_face)
{
    object_store s;
    const double h = std::sqrt(0.5);
    const object& tri = smooth(s, {0, 0, -1}, {h, 0, -h}, {0, h, -h});
    const struct {
        const char* what;
        vector point;
        vector expected;
    } cases[] = {
        {"at loc", {0, 0, 0}, {0, 0, -1}},
        {"at loc + vect1", {2, 0, 0}, {h, 0, -h}},
        {"at loc + vect2", {0, 2, 0}, {0, h, -h}},
        // halfway along the far edge: the mean of the two normals there
        {"on the far edge", {1, 1, 0}, {1 / std::sqrt(6.0), 1 / std::sqrt(6.0), -2 / std::sqrt(6.0)}},
    };
    for (const auto& c : cases) {
        vector n;
        type_ops[SMOOTH_TRIANGLE].normal(n, tri, c.point);
        EXPECT_NEAR(n.x, c.expected.x, 1e-15) << c.what;
        EXPECT_NEAR(n.y, c.expected.y, 1e-15) << c.what;
        EXPECT_NEAR(n.z, c.expected.z, 1e-15) << c.what;
        EXPECT_NEAR(length(n), 1.0, 1e-15) << c.what;
    }
}

TEST(SmoothTriangleNormal, corners_that_cancel_or_are_not_finite_give_the_planes_normal)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        vector n0, n1, n2;
    } cases[] = {
        {"no normals at all", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"opposite normals meeting midway", {0, 0, 1}, {0, 0, -1}, {0, 0, 0}},
        {"an infinite normal", {inf, 0, 0}, {0, 0, 1}, {0, 0, 1}},
        {"a NaN normal", {std::nan(""), 0, 0}, {0, 0, 1}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        object_store s;
        const object& tri = smooth(s, c.n0, c.n1, c.n2);
        vector n;
        // the point halfway along vect1, where the first two weigh the same
        smooth_triangle_normal(n, tri, {1, 0, 0});
        EXPECT_EQ(n.x, tri.norm.x) << c.what;
        EXPECT_EQ(n.y, tri.norm.y) << c.what;
        EXPECT_EQ(n.z, tri.norm.z) << c.what;
    }
}

TEST(SmoothTriangleLitPoint, lamps_are_seen_from_the_curved_surface_on_the_rays_side)
{
    object_store s;
    const double h = std::sqrt(0.5), third = 1 / std::sqrt(3.0);
    // a bulge toward −z: the corner normals lean out of the face
    const object& bulge = smooth(s, {-third, -third, -third}, {h, 0, -h}, {0, h, -h});
    const vector centre{2.0 / 3, 2.0 / 3, 0};
    vector lit;
    // seen from −z the point lies below every corner's tangent plane: it is
    // lifted toward the viewer, and stays over the face
    lit_point(lit, bulge, centre, {0, 0, -1});
    EXPECT_LT(lit.z, -0.5);
    EXPECT_GT(lit.x, 0.5);
    EXPECT_GT(lit.y, 0.5);
    // seen from +z, inside the bulge, it lies above them: it stays
    lit_point(lit, bulge, centre, {0, 0, 1});
    EXPECT_EQ(lit.x, centre.x);
    EXPECT_EQ(lit.y, centre.y);
    EXPECT_EQ(lit.z, centre.z);
    // the face's own normal at every corner, and any other kind: the point itself
    const object& flat = smooth(s, {0, 0, -1}, {0, 0, 2}, {0, 0, -1});
    const vector off_plane{0.5, 0.5, -1e-17};
    lit_point(lit, flat, off_plane, {0, 0, -1});
    EXPECT_EQ(lit.z, off_plane.z);
    object& plain = s.fresh(TRIANGLE);
    plain.vect1 = {2, 0, 0};
    plain.vect2 = {0, 2, 0};
    planar_prepare(plain);
    lit_point(lit, plain, centre, {0, 0, -1});
    EXPECT_EQ(lit.z, 0);
}

TEST(SmoothTriangleScale, corners_stretch_and_normals_stay_perpendicular_to_the_surface)
{
    object_store s;
    // a face tilted 45 degrees about y, with its own normal at every corner
    const double h = std::sqrt(0.5);
    object& tri = s.fresh(SMOOTH_TRIANGLE);
    tri.loc = {1, 1, 1};
    tri.vect1 = {1, 0, 1};
    tri.vect2 = {0, 1, 0};
    for (int corner = 0; corner < 3; ++corner)
        corner_normal(tri, corner) = {h, 0, -h};
    type_ops[SMOOTH_TRIANGLE].scale(tri, {2, 3, 1});
    EXPECT_EQ(tri.loc.x, 2);
    EXPECT_EQ(tri.loc.y, 3);
    EXPECT_EQ(tri.vect1.x, 2);
    EXPECT_EQ(tri.vect1.z, 1);
    EXPECT_EQ(tri.vect2.y, 3);
    // the stretched face's normal is (1, 0, −2)/√5, and so is every corner's
    planar_prepare(tri);
    for (int corner = 0; corner < 3; ++corner) {
        const vector& n = corner_normal(tri, corner);
        EXPECT_NEAR(n.x, 1 / std::sqrt(5.0), 1e-15) << corner;
        EXPECT_EQ(n.y, 0) << corner;
        EXPECT_NEAR(n.z, -2 / std::sqrt(5.0), 1e-15) << corner;
        EXPECT_NEAR(std::fabs(vec_dot(n, tri.norm)), 1.0, 1e-15) << corner;
    }
    // a zero factor flattens the copy without dividing by it
    type_ops[SMOOTH_TRIANGLE].scale(tri, {1, 0, 1});
    EXPECT_TRUE(std::isfinite(corner_normal(tri, 0).x));
    EXPECT_EQ(corner_normal(tri, 0).y, 0);
}

TEST(SmoothTriangleOps, its_row_shares_the_triangles_operations_but_the_normal)
{
    const type_operations& smooth_row = type_ops[SMOOTH_TRIANGLE];
    const type_operations& plain = type_ops[TRIANGLE];
    EXPECT_EQ(smooth_row.intersect, plain.intersect);
    EXPECT_EQ(smooth_row.extent, plain.extent);
    EXPECT_EQ(smooth_row.surface_pos, plain.surface_pos);
    EXPECT_EQ(smooth_row.prepare, plain.prepare);
    EXPECT_EQ(smooth_row.offset, plain.offset);
    EXPECT_NE(smooth_row.normal, plain.normal);
    EXPECT_NE(smooth_row.scale, plain.scale);
}

} // namespace
} // namespace lumivex
