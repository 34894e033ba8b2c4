// Every operation handed a record of a kind it does not serve stops the run
// as a programmer confusion, each at a location of its own.
#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "geometry/planar.h"
#include "geometry/quadratic.h"
#include "geometry/smooth_triangle.h"
#include "geometry/sphere.h"
#include "geometry/transform.h"
#include "object_builders.h"
#include "trace/nearest_hit.h"
#include "trace/observer.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumivex {
namespace {

// A table of bad calls is built first, then run row by row, and the stop each row causes is
// compared with the expected kind and location. The numbers are written out here, so renumbering a
// check in the geometry or trace code means changing its row too. Not all rows differ: the six
// type_ops traps share 9999, and both primary ray functions expect 609.
TEST(WrongKinds, every_operation_stops_at_its_own_location)
{
    testing::object_store s;
    // A valid sphere, used as the wrong record for the flat, quadratic, box and ray operations.
    object& ball = s.sphere({0, 0, 0}, 1);
    // The box gets a child sphere of its own, so ball stays outside it.
    object& box = s.box({&s.sphere({0, 0, 0}, 1)});
    object& lamp = s.lamp({0, 0, 0}, 1);
    // A proper ray has to go in first to reach the check on the second argument:
    // sphere_intersect(ray, box, t) expects 310, while sphere_intersect(box, lamp, t) expects 309.
    object& ray = s.ray({0, 0, -1}, {0, 0, 1});
    // Right for parallelogram_intersect, where only the ray argument is wrong (305), and wrong for
    // the ring, triangle and smooth triangle operations.
    object& shape = s.fresh(PARALLELOGRAM);
    object& ring = s.fresh(RING);
    object& quadric = s.fresh(QUADRATIC);
    trace_context ctx(s.g);
    // The same vector is passed as input and output, even twice in one call, because no row looks
    // at a result.
    vector v{};
    double t = 0, u = 0, w = 0;
    // The array takes its size from its rows, so a new case needs only a new line.
    const struct {
        const char* what;
        int location;
        // Wrapping the call in a function delays it until the loop; made directly, it would stop
        // while the table was still being built. The lambdas capture by reference, so the records
        // and scratch values above must outlive the table.
        std::function<void()> call;
    } cases[] = {
        // the trap entries of type_ops
        {"normal of a box", 9999, [&] { type_ops[BBOX].normal(v, box, v); }},
        {"surface position on a box", 9999, [&] { type_ops[BBOX].surface_pos(box, v, u, w, 0); }},
        {"offset of a lamp", 9999, [&] { type_ops[LAMP].offset(lamp, v); }},
        {"scale of a lamp", 9999, [&] { type_ops[LAMP].scale(lamp, v); }},
        {"intersect of a ray", 9999, [&] { type_ops[RAY].intersect(ray, ray, t); }},
        {"extent of an observer", 9999, [&] { type_ops[OBSERVER].extent(v, v, ray); }},
        // the sphere and the box
        {"sphere hit by a box", 309, [&] { sphere_intersect(box, lamp, t); }},
        {"box as a sphere", 310, [&] { sphere_intersect(ray, box, t); }},
        {"sphere normal of a box", 501, [&] { sphere_normal(v, box, v); }},
        {"sphere extent of a box", 102, [&] { sphere_extent(v, v, box); }},
        {"sphere prepare of a lamp", 901, [&] { sphere_prepare(lamp); }},
        {"box hit by a lamp", 301, [&] { bbox_intersect(lamp, box, t); }},
        {"lamp as a box", 302, [&] { bbox_intersect(ray, lamp, t); }},
        {"box extent of a lamp", 101, [&] { bbox_extent(v, v, lamp); }},
        {"point along a box", 401, [&] { ray_point(v, box, 1.0); }},
        // the flat kinds
        {"ring hit by a sphere", 303, [&] { ring_intersect(ball, shape, t); }},
        {"parallelogram as a ring", 304, [&] { ring_intersect(ray, shape, t); }},
        {"parallelogram hit by a sphere", 305, [&] { parallelogram_intersect(ball, shape, t); }},
        {"sphere as a parallelogram", 306, [&] { parallelogram_intersect(ray, ball, t); }},
        {"triangle hit by a sphere", 307, [&] { triangle_intersect(ball, shape, t); }},
        {"parallelogram as a triangle", 308, [&] { triangle_intersect(ray, shape, t); }},
        {"flat normal of a sphere", 502, [&] { planar_normal(v, ball, v); }},
        {"flat coordinates on a sphere", 702, [&] { planar_coords(ball, v, t, u, 1); }},
        {"flat prepare of a sphere", 902, [&] { planar_prepare(ball); }},
        {"parallelogram extent of a sphere", 103, [&] { parallelogram_extent(v, v, ball); }},
        {"triangle extent of a parallelogram", 104, [&] { triangle_extent(v, v, shape); }},
        {"ring extent of a parallelogram", 105, [&] { ring_extent(v, v, shape); }},
        {"smooth normal of a parallelogram", 504, [&] { smooth_triangle_normal(v, shape, v); }},
        // the quadratic
        {"quadratic hit by a sphere", 311, [&] { quadratic_intersect(ball, quadric, t); }},
        {"sphere as a quadratic", 312, [&] { quadratic_intersect(ray, ball, t); }},
        {"quadratic normal of a sphere", 503, [&] { quadratic_normal(v, ball, v); }},
        {"quadratic extent of a sphere", 106, [&] { quadratic_extent(v, v, ball); }},
        {"quadratic prepare of a sphere", 903, [&] { quadratic_prepare(ball); }},
        // offset and scale
        {"offset of a box as a primitive", 1301, [&] { primitive_offset(box, v); }},
        {"offset of a sphere as a box", 1302, [&] { bbox_offset(ball, v); }},
        {"sphere scale of a ring", 1401, [&] { sphere_scale(ring, v); }},
        {"planar scale of a sphere", 1402, [&] { planar_scale(ball, v); }},
        {"quadratic scale of a ring", 1403, [&] { quadratic_scale(ring, v); }},
        {"box scale of a sphere", 1404, [&] { bbox_scale(ball, v); }},
        {"smooth triangle scale of a ring", 1405, [&] { smooth_triangle_scale(ring, v); }},
        // the renderer's rays
        {"nearest hit along a sphere", 607, [&] { nearest_hit(ctx, nullptr, ball, t, 0, nullptr); }},
        {"primary ray into a sphere", 609, [&] { primary_ray(s.g, 0, 0, ball); }},
        {"sub-pixel primary ray into a sphere", 609, [&] { primary_ray_at(s.g, 0, 0, 0.25, -0.25, ball); }},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's text
    // tells which one failed.
    for (const auto& c : cases) {
        // The stop comes back as a value, so one run can go through the whole table.
        const fatal_stop stop = testing::fatal_of(c.call);
        EXPECT_EQ(stop.kind, programmer_confusion) << c.what;
        // The kind alone would not tell two checks in one function apart. With a box as the ray
        // and a lamp as the sphere, both arguments are wrong, and 309 rather than 310 shows that
        // the ray is checked first.
        EXPECT_EQ(stop.location, c.location) << c.what;
    }
}

} // namespace
} // namespace lumivex
