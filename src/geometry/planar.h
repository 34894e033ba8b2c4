// The flat kinds, PARALLELOGRAM, TRIANGLE and RING: one plane step shared by
// their intersections, their coordinates in the plane, normal, extents and
// preparation.  A SMOOTH_TRIANGLE is a triangle to all of them but its normal.
//
// A point P of the plane is written P − loc = u·vect1 + v·vect2.  The
// parallelogram holds 0 ≤ u, v ≤ 1, the triangle u, v ≥ 0 with u + v ≤ 1, the
// ring RAD_1 ≤ √(u² + v²) ≤ RAD_2; every edge and both circles belong to the
// shape.
#pragma once

#include "base/report.h"
#include "geometry/object.h"
#include "geometry/run_hits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

struct search_box;

// A hit means the ray's line meets the shape: the distance may be 0.001 or
// less, or negative for a shape behind the origin; the search filters it.
bool parallelogram_intersect(const object& ray, const object& shape, double& t);
// Serves TRIANGLE and SMOOTH_TRIANGLE alike.
bool triangle_intersect(const object& ray, const object& shape, double& t);
bool ring_intersect(const object& ray, const object& shape, double& t);

// The point's coordinates in the (vect1, vect2) basis: the raw coefficients u
// and v when raw is nonzero, else the distances u·|vect1| and v·|vect2|.
void planar_coords(const object& shape, const vector& point, double& u, double& v, bool raw);

// How a flat shape's coordinates are solved: the coordinate plane whose
// minor gives u by Cramer's rule (the first of x–y, x–z, y–z whose minor is
// not exactly 0, however small, so that every point of one shape uses the
// same plane; none when the edges span no plane), that minor, and the
// component of e2 that gives v (its first nonzero one; a nonzero minor means
// e2 has one).
enum minor_plane : int8_t { plane_xy, plane_xz, plane_yz, no_minor_plane };

struct plane_solver {
    int8_t plane;
    int8_t axis;
    double minor;
};

inline plane_solver solver_of(const vector& e2, double pre_a, double pre_b, double pre_c)
{
    plane_solver s{no_minor_plane, 2, 0.0};
    if (pre_a != 0.0)
        s = {plane_xy, 0, pre_a};
    else if (pre_b != 0.0)
        s = {plane_xz, 0, pre_b};
    else if (pre_c != 0.0)
        s = {plane_yz, 0, pre_c};
    s.axis = e2.x != 0.0 ? 0 : e2.y != 0.0 ? 1 : 2;
    return s;
}

inline double component(const vector& v, int8_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// rel = u·e1 + v·e2 by the solver, whose plane is not none.
inline void solve_in_plane(const plane_solver& s, const vector& e1, const vector& e2, const vector& rel, double& u,
                           double& v)
{
    switch (s.plane) {
    case plane_xy: u = (rel.x * e2.y - rel.y * e2.x) / s.minor; break;
    case plane_xz: u = (rel.x * e2.z - rel.z * e2.x) / s.minor; break;
    default: u = (rel.y * e2.z - rel.z * e2.y) / s.minor; break;
    }
    v = (component(rel, s.axis) - u * component(e1, s.axis)) / component(e2, s.axis);
}

// Where the line origin + t·d meets the plane normal·p = k (t, written);
// false when it runs parallel within the threshold (a |den| of exactly
// 0.001 is still tested).
inline bool plane_crossing(const vector& normal, double k, const vector& origin, const vector& d, double& t)
{
    const double den = vec_dot(normal, d);
    if (std::fabs(den) < hit_epsilon)
        return false;
    t = (k - vec_dot(normal, origin)) / den;
    return true;
}

// Whether (u, v) lies on the shape; every edge and both circles belong to it.
inline bool inside_parallelogram(double u, double v)
{
    return !(u < 0.0 || v < 0.0 || u > 1.0) && v <= 1.0;
}

inline bool inside_triangle(double u, double v)
{
    return !(u < 0.0 || v < 0.0) && u + v <= 1.0;
}

// RAD_1 above RAD_2 leaves nothing.
inline bool inside_ring(double inner, double outer, double u, double v)
{
    const double r = std::sqrt(u * u + v * v);
    return !(inner > r) && outer >= r;
}

// Solves rel = u·e1 + v·e2 on the first coordinate plane whose determinant
// (pre_a: x–y, pre_b: x–z, pre_c: y–z) is not exactly 0, then takes v from
// the first nonzero component of e2.
// Inline, since every flat shape's intersect takes this step.
inline void plane_solve(const vector& e1, const vector& e2, const vector& rel, double& u, double& v, double pre_a,
                        double pre_b, double pre_c)
{
    const plane_solver solver = solver_of(e2, pre_a, pre_b, pre_c);
    if (solver.plane == no_minor_plane)
        fatal_error(error::flat_edges_parallel);
    solve_in_plane(solver, e1, e2, rel, u, v);
}

// The stored unit normal vect1 × vect2, whichever side the point is on.
void planar_normal(vector& out, const object& shape, const vector& point);

void parallelogram_extent(vector& lower, vector& upper, const object& shape);
// TRIANGLE and SMOOTH_TRIANGLE: the box of the three corners.
void triangle_extent(vector& lower, vector& upper, const object& shape);
// The cube of half side RAD_2 around the centre, whatever the orientation,
// widened along an axis where skew or stretched directions reach past it.
void ring_extent(vector& lower, vector& upper, const object& shape);
// How far a ring of outer radius r reaches from its centre along an axis on
// which its directions have the components e1 and e2: the ring's extent,
// and the hierarchy's box around it.
double ring_reach(double r, double e1, double e2);

// A run of flat shapes of one kind in one list (a smooth triangle runs as a
// plain one), as a compact copy of what each one's test reads.
struct flat_terms {
    vector normal;
    double plane_k;
    vector corner;
    vector e1;
    vector e2;
    plane_solver solver;
    double inner;   // the ring's radii
    double outer;
};

struct flat_run {
    int16_t kind = type_none;
    std::vector<flat_terms> shapes;

    void add(const object& shape);
};

inline bool inside_flat(int16_t kind, const flat_terms& s, double u, double v)
{
    if (kind == PARALLELOGRAM)
        return inside_parallelogram(u, v);
    // a smooth triangle is hit where the plain one is
    if (kind == TRIANGLE || kind == SMOOTH_TRIANGLE)
        return inside_triangle(u, v);
    return inside_ring(s.inner, s.outer, u, v);
}

// The hits among the n shapes of the run from first, for the ray: the plane
// test and the shape's bounds of its intersect, each hit beyond the epsilon.
// A shape whose edges span no plane is a fault once a ray meets its plane:
// out.fault is where.
inline void flat_run_hits(const flat_run& run, std::size_t first, std::size_t n, const ray_terms& r,
                          step_hits& out)
{
    out.count = 0;
    out.fault = n;
    for (std::size_t j = 0; j < n; ++j) {
        const flat_terms& s = run.shapes[first + j];
        double t;
        if (!plane_crossing(s.normal, s.plane_k, r.origin, r.direction, t))
            continue;
        if (s.solver.plane == no_minor_plane) {
            out.fault = j;
            return;
        }
        vector rel;
        vec_sub(rel, point_along(r.origin, r.direction, t), s.corner);
        double u, v;
        solve_in_plane(s.solver, s.e1, s.e2, rel, u, v);
        if (inside_flat(run.kind, s, u, v) && t > hit_epsilon) {
            out.index[out.count] = static_cast<uint32_t>(j);
            out.t[out.count] = t;
            ++out.count;
        }
    }
}

// Stores the unit normal, the plane constant, the squared edge lengths and
// the three 2×2 minors of the edges.
void planar_prepare(object& shape);

// The box a search looks through for a flat shape: its corners, or the
// ring's reach; false for a nearly degenerate shape or coordinates too large.
bool flat_search_box(const object& o, search_box& b);

} // namespace lumivex
