// Spheres: intersection, normal, extent and preparation.  The LAMP row of
// type_ops shares the intersection, normal and extent.
#pragma once

#include "geometry/object.h"

#include <cmath>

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

// The roots of sphere_intersect: true for a hit beyond the epsilon, at t.
// Every test of a sphere, from its record or from a compact copy, is this.
inline bool sphere_roots(const object& ray, const sphere_terms& sphere, double& t)
{
    const vector& d = ray.vect1;
    // the centre seen from the ray's origin
    vector c_vec;
    vec_sub(c_vec, sphere.centre, ray.loc);
    // coefficients of |o + t·d − centre|² = r² in t
    const double c = vec_dot(c_vec, c_vec) - sphere.radius_sq;
    const double b = vec_dot(d, c_vec) * -2.0;
    const double a = vec_dot(d, d);
    // a tangent ray (disc = 0) misses
    const double disc = b * b - 4.0 * a * c;
    if (!(disc > 0.0))
        return false;
    return sphere_nearer_root(b, disc, a + a, t);
}
void sphere_normal(vector& out, const object& sphere, const vector& point);
void sphere_extent(vector& lower, vector& upper, const object& sphere);
void sphere_prepare(object& sphere);

// The box a search looks through for the sphere: the larger of its radius
// and the root of pre_k around the centre; false with coordinates too large.
bool sphere_search_box(const object& o, search_box& b);

} // namespace lumivex
