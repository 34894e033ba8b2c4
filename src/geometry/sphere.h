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

bool sphere_intersect(const object& ray, const object& sphere, double& t);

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

// The columns of one step of a run, and the loop that gives b and the
// discriminant of each of their spheres: the widest this processor runs,
// AVX2 or the baseline, which give the same bits (no fused operations).
struct sphere_columns {
    const double* x;
    const double* y;
    const double* z;
    const double* k;
};

using sphere_coefficient_loop = void (*)(const sphere_columns& s, std::size_t n, const ray_terms& r,
                                         double* b_of, double* disc_of);
extern const sphere_coefficient_loop sphere_step_coefficients;

// The hits among the n spheres of the run from first, for the ray: the
// arithmetic of sphere_intersect, one operation for one in the same order.
// Most rays miss most spheres, so the discriminants come first in one loop,
// and the roots only where one is positive.
inline void sphere_run_hits(const sphere_run& run, std::size_t first, std::size_t n, const ray_terms& r,
                            step_hits& out)
{
    const sphere_columns columns{run.cx.data() + first, run.cy.data() + first, run.cz.data() + first,
                                 run.radius_sq.data() + first};
    double b_of[run_step];
    double disc_of[run_step];
    sphere_step_coefficients(columns, n, r, b_of, disc_of);
    // a tangent ray (disc = 0) misses
    uint32_t crossing[run_step];
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crossing[crossings] = static_cast<uint32_t>(i);
        crossings += disc_of[i] > 0.0 ? 1 : 0;
    }
    out.count = 0;
    out.fault = n;
    for (std::size_t c = 0; c < crossings; ++c) {
        const uint32_t i = crossing[c];
        double t = 0.0;
        if (sphere_nearer_root(b_of[i], disc_of[i], r.two_a, t)) {
            out.index[out.count] = i;
            out.t[out.count] = t;
            ++out.count;
        }
    }
}

void sphere_normal(vector& out, const object& sphere, const vector& point);
void sphere_extent(vector& lower, vector& upper, const object& sphere);
void sphere_prepare(object& sphere);

// The box a search looks through for the sphere: the larger of its radius
// and the root of pre_k around the centre; false with coordinates too large.
bool sphere_search_box(const object& o, search_box& b);

} // namespace lumivex
