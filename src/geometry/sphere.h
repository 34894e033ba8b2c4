// Spheres: intersection, of one record and of a run of them, normal, extent
// and preparation.  The LAMP row of type_ops shares the intersection, normal
// and extent.
#pragma once

#include "geometry/object.h"
#include "geometry/run_hits.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace lumivex {

struct search_box;

int16_t sphere_intersect(const object& ray, const object& sphere, double& t);

// What a sphere's test reads of it: the centre and the radius squared.
struct sphere_terms {
    vector centre;
    double radius_sq;
};

// From the coefficients b and a (with a + a) of a ray's quadratic and its
// positive discriminant: both roots, the smaller one winning when it lies
// beyond the epsilon; true for a hit beyond the epsilon, at t.
inline bool sphere_nearer_root(double b, double disc, double two_a, double& t)
{
    const double s = std::sqrt(disc);
    t = (-b + s) / two_a;
    const double t2 = (-b - s) / two_a;
    if (t > t2 && t2 > hit_epsilon)
        t = t2;
    return t > hit_epsilon;
}

// The coefficient b and the discriminant of a ray's quadratic for a sphere
// whose centre lies at c from the ray's origin: |c − t·d|² = r² in t.  The
// one form of this arithmetic, for a record and for a compact copy alike.
[[gnu::always_inline]] inline void sphere_coefficients(double cx, double cy, double cz, double radius_sq,
                                                       const vector& d, double four_a, double& b, double& disc)
{
    const double c = (cx * cx + cy * cy + cz * cz) - radius_sq;
    b = (d.x * cx + d.y * cy + d.z * cz) * -2.0;
    disc = b * b - four_a * c;
}

// The roots of sphere_intersect: true for a hit beyond the epsilon, at t.
// Every test of a sphere, from its record or from a compact copy, is this.
inline bool sphere_roots(const object& ray, const sphere_terms& sphere, double& t)
{
    const vector& d = ray.vect1;
    // the centre seen from the ray's origin
    vector c_vec;
    vec_sub(c_vec, sphere.centre, ray.loc);
    const double a = vec_dot(d, d);
    double b, disc;
    sphere_coefficients(c_vec.x, c_vec.y, c_vec.z, sphere.radius_sq, d, 4.0 * a, b, disc);
    // a tangent ray (disc = 0) misses
    if (!(disc > 0.0))
        return false;
    return sphere_nearer_root(b, disc, a + a, t);
}

// A run of spheres in one list, as compact arrays of what their test reads:
// the centres and the radii squared.
struct sphere_run {
    std::vector<double> cx, cy, cz, radius_sq;

    void add(const object& sphere);
};

// The hits among the n spheres of the run from first, for the ray: the
// arithmetic of sphere_intersect, one operation for one in the same order.
void sphere_run_hits(const sphere_run& run, std::size_t first, std::size_t n, const ray_terms& r,
                     step_hits& out);

void sphere_normal(vector& out, const object& sphere, const vector& point);
void sphere_extent(vector& lower, vector& upper, const object& sphere);
void sphere_prepare(object& sphere);

// The box a search looks through for the sphere: the larger of its radius
// and the root of pre_k around the centre; false with coordinates too large.
bool sphere_search_box(const object& o, search_box& b);

} // namespace lumivex
