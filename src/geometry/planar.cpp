#include "geometry/planar.h"

#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/search_box.h"

#include <cmath>
#include <limits>

namespace lumivex {

namespace {

bool is_triangle(const object& o)
{
    return o.type == TRIANGLE || o.type == SMOOTH_TRIANGLE;
}

bool is_flat(const object& o)
{
    return o.type == PARALLELOGRAM || is_triangle(o) || o.type == RING;
}

// The point's raw coefficients along the edges of the flat shape.
void raw_coords(const object& shape, const vector& point, double& u, double& v)
{
    vector rel;
    vec_sub(rel, point, shape.loc);
    plane_solve(shape.vect1, shape.vect2, rel, u, v, shape.pre_a, shape.pre_b, shape.pre_c);
}

// Where the ray's line meets the plane (t, written) and that point's raw
// coefficients; false when the ray runs parallel to the plane within the
// threshold.  The sign of t is left to the caller's caller.
bool plane_point(const object& ray, const object& shape, double& t, double& u, double& v)
{
    if (!plane_crossing(shape.norm, shape.pre_k, ray.loc, ray.vect1, t))
        return false;
    vector p;
    ray_point(p, ray, t);
    raw_coords(shape, p, u, v);
    return true;
}

// Widens [lower, upper] to hold the corner.
void enclose(vector& lower, vector& upper, const vector& corner)
{
    widen_box(lower, upper, corner, corner);
}

} // namespace

bool parallelogram_intersect(const object& ray, const object& shape, double& t)
{
    if (ray.type != RAY)
        fatal_error(error::parallelogram_intersect_not_ray);
    if (shape.type != PARALLELOGRAM)
        fatal_error(error::parallelogram_intersect_not_parallelogram);
    double u, v;
    return plane_point(ray, shape, t, u, v) && inside_parallelogram(u, v);
}

bool triangle_intersect(const object& ray, const object& shape, double& t)
{
    if (ray.type != RAY)
        fatal_error(error::triangle_intersect_not_ray);
    if (!is_triangle(shape))
        fatal_error(error::triangle_intersect_not_triangle);
    double u, v;
    return plane_point(ray, shape, t, u, v) && inside_triangle(u, v);
}

bool ring_intersect(const object& ray, const object& shape, double& t)
{
    if (ray.type != RAY)
        fatal_error(error::ring_intersect_not_ray);
    if (shape.type != RING)
        fatal_error(error::ring_intersect_not_ring);
    double u, v;
    return plane_point(ray, shape, t, u, v) && inside_ring(ring_inner_radius(shape), ring_outer_radius(shape), u, v);
}

void planar_coords(const object& shape, const vector& point, double& u, double& v, bool raw)
{
    if (!is_flat(shape))
        fatal_error(error::flat_surface_pos_not_flat);
    raw_coords(shape, point, u, v);
    // lengths along the edges, for patterns
    if (!raw) {
        u = u * std::sqrt(shape.len1_sq);
        v = v * std::sqrt(shape.len2_sq);
    }
}

void flat_run::add(const object& shape)
{
    const vector& e1 = flat_edge1(shape);
    const vector& e2 = flat_edge2(shape);
    shapes.push_back({shape.norm, shape.pre_k, shape.loc, e1, e2, solver_of(e2, shape.pre_a, shape.pre_b, shape.pre_c),
                      ring_inner_radius(shape), ring_outer_radius(shape)});
}

void planar_normal(vector& out, const object& shape, const vector&)
{
    if (!is_flat(shape))
        fatal_error(error::flat_normal_not_flat);
    out = shape.norm;
}

void parallelogram_extent(vector& lower, vector& upper, const object& shape)
{
    if (shape.type != PARALLELOGRAM)
        fatal_error(error::parallelogram_extent_not_parallelogram);
    // the four corners
    vector corner1, corner2, corner3;
    vec_add(corner1, shape.loc, shape.vect1);
    vec_add(corner2, shape.loc, shape.vect2);
    vec_add(corner3, corner1, shape.vect2);
    lower = shape.loc;
    upper = shape.loc;
    enclose(lower, upper, corner1);
    enclose(lower, upper, corner2);
    enclose(lower, upper, corner3);
}

void triangle_extent(vector& lower, vector& upper, const object& shape)
{
    if (!is_triangle(shape))
        fatal_error(error::triangle_extent_not_triangle);
    // the three corners
    vector corner1, corner2;
    vec_add(corner1, shape.loc, shape.vect1);
    vec_add(corner2, shape.loc, shape.vect2);
    lower = shape.loc;
    upper = shape.loc;
    enclose(lower, upper, corner1);
    enclose(lower, upper, corner2);
}

// How far a ring of outer radius r reaches from its centre along one axis:
// the points u·e1 + v·e2 with √(u² + v²) ≤ r reach r·√(e1² + e2²) there.
// For perpendicular unit directions that never exceeds r, and the cube of r
// is kept; skew directions (an elliptical ring) or stretched ones (a scaled
// copy) reach farther, and a box around the ring must hold all of it.
// Perpendicular unit directions can round to a stretch a few units in the
// last place above 1; such a ring is circular and keeps the cube of r.
double ring_reach(double r, double e1, double e2)
{
    constexpr double rounding_margin = 1.0 + 8.0 * std::numeric_limits<double>::epsilon();
    const double stretch = std::sqrt(e1 * e1 + e2 * e2);
    return stretch > rounding_margin ? r * stretch : r;
}

void ring_extent(vector& lower, vector& upper, const object& shape)
{
    if (shape.type != RING)
        fatal_error(error::ring_extent_not_ring);
    const double r = ring_outer_radius(shape);
    const vector reach{ring_reach(r, shape.vect1.x, shape.vect2.x), ring_reach(r, shape.vect1.y, shape.vect2.y),
                       ring_reach(r, shape.vect1.z, shape.vect2.z)};
    lower = {shape.loc.x - reach.x, shape.loc.y - reach.y, shape.loc.z - reach.z};
    upper = {shape.loc.x + reach.x, shape.loc.y + reach.y, shape.loc.z + reach.z};
}

void planar_prepare(object& shape)
{
    if (!is_flat(shape))
        fatal_error(error::flat_prepare_not_flat);
    const vector& a = shape.vect1;
    const vector& b = shape.vect2;
    // the unit normal and the plane constant; parallel or zero edges leave a
    // zero normal, which every ray then runs parallel to
    vec_cross(shape.norm, a, b);
    vec_normalise(shape.norm);
    shape.pre_k = vec_dot(shape.norm, shape.loc);
    // squared edge lengths, for coordinates as lengths
    shape.len1_sq = vec_dot(a, a);
    shape.len2_sq = vec_dot(b, b);
    // the minors of the edges: the unnormalised cross product's z, −y and x
    shape.pre_a = a.x * b.y - a.y * b.x;
    shape.pre_b = a.x * b.z - a.z * b.x;
    shape.pre_c = a.y * b.z - a.z * b.y;
}

namespace {

// How much the coordinates of a flat shape magnify rounding: u comes from
// the first nonzero minor, v from the first nonzero component of vect2.
double flat_conditioning(const object& o)
{
    const plane_solver solver = solver_of(o.vect2, o.pre_a, o.pre_b, o.pre_c);
    const double first = component(o.vect2, solver.axis);
    if (solver.plane == no_minor_plane || first == 0.0)
        return std::numeric_limits<double>::infinity();
    const double e1 = largest_magnitude(o.vect1);
    const double e2 = largest_magnitude(o.vect2);
    return (e1 * e2 / std::fabs(solver.minor)) * (e2 / std::fabs(first));
}

} // namespace

bool flat_search_box(const object& o, search_box& b)
{
    if (!moderate(o.loc) || !moderate(o.vect1) || !moderate(o.vect2) || !moderate(o.norm) ||
        !moderate(o.pre_k) || !std::isfinite(o.pre_a) || !std::isfinite(o.pre_b) || !std::isfinite(o.pre_c))
        return false;
    if (!(flat_conditioning(o) <= max_conditioning))
        return false;
    const vector& e1 = o.vect1;
    const vector& e2 = o.vect2;
    if (o.type == RING) {
        // the ring's own reach (a few units in the last place are far inside the padding)
        if (!moderate(ring_outer_radius(o)))
            return false;
        const double r = std::fabs(ring_outer_radius(o));
        const vector reach{ring_reach(r, e1.x, e2.x), ring_reach(r, e1.y, e2.y), ring_reach(r, e1.z, e2.z)};
        b.enclose({o.loc.x - reach.x, o.loc.y - reach.y, o.loc.z - reach.z});
        b.enclose({o.loc.x + reach.x, o.loc.y + reach.y, o.loc.z + reach.z});
    } else {
        // the corners: the parallelogram's four, the triangle's three
        b.enclose(o.loc);
        b.enclose({o.loc.x + e1.x, o.loc.y + e1.y, o.loc.z + e1.z});
        b.enclose({o.loc.x + e2.x, o.loc.y + e2.y, o.loc.z + e2.z});
        if (o.type == PARALLELOGRAM)
            b.enclose({o.loc.x + e1.x + e2.x, o.loc.y + e1.y + e2.y, o.loc.z + e1.z + e2.z});
    }
    // the flat kinds report hits behind the ray's origin too: with a REMOVE
    // pattern each of them is checked against it, so the whole line counts
    b.whole_line = o.remove != nullptr ? 1 : 0;
    return true;
}

} // namespace lumivex
