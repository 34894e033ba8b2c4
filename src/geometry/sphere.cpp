/*
 * Tests, bounds and prepares spheres, one record at a time or as compact runs. The ray test reads
 * pre_k rather than the radius, so a SPHERE must be prepared again after its radius changes, and
 * before it is added to a run, which keeps its own copy.
 */
#include "geometry/sphere.h"

#include "base/report.h"
#include "geometry/search_box.h"

#include <cmath>

namespace lumivex {

// A miss still overwrites t when neither root lies beyond the epsilon. With the centre 5 ahead
// along a unit direction and pre_k 4, b is -10, the discriminant 16 and the roots 7 and 3.
bool sphere_intersect(const object& ray, const object& sphere, double& t)
{
    if (ray.type != RAY)
        fatal_error(error::sphere_intersect_not_ray);
    if (sphere.type != SPHERE && sphere.type != LAMP)
        fatal_error(error::sphere_intersect_not_sphere);

    return sphere_roots(ray, sphere_terms{sphere.loc, sphere.pre_k}, t);
}

void sphere_normal(vector& out, const object& sphere, const vector& point)
{
    if (sphere.type != SPHERE && sphere.type != LAMP)
        fatal_error(error::sphere_normal_not_sphere);
    // outward: from the centre through the point
    vec_sub(out, point, sphere.loc);
    vec_normalise(out);
}

void sphere_extent(vector& lower, vector& upper, const object& sphere)
{
    if (sphere.type != SPHERE && sphere.type != LAMP)
        fatal_error(error::sphere_extent_not_sphere);
    const double r = sphere_radius(sphere);
    lower = {sphere.loc.x - r, sphere.loc.y - r, sphere.loc.z - r};
    upper = {sphere.loc.x + r, sphere.loc.y + r, sphere.loc.z + r};
}

void sphere_prepare(object& sphere)
{
    if (sphere.type != SPHERE)
        fatal_error(error::sphere_prepare_not_sphere);
    sphere.pre_k = sphere_radius(sphere) * sphere_radius(sphere);
}

bool sphere_search_box(const object& o, search_box& b)
{
    // Written as negated tests so that NaN, which fails every comparison, is refused too.
    if (!moderate(o.loc) || !moderate(sphere_radius(o)) || !std::isfinite(o.pre_k))
        return false;
    // the intersection uses pre_k, the extent the radius: take the larger
    const double r = std::max(std::fabs(sphere_radius(o)), std::sqrt(std::fabs(o.pre_k)));
    // Opposite corners suffice: radius 3 with pre_k 16 gives r = 4, so a centre at x = 5 spans 1
    // to 9.
    b.enclose({o.loc.x - r, o.loc.y - r, o.loc.z - r});
    b.enclose({o.loc.x + r, o.loc.y + r, o.loc.z + r});
    return true;
}

void sphere_run::add(const object& sphere)
{
    // The four columns grow together, as one index must name the same sphere in each.
    cx.push_back(sphere.loc.x);
    cy.push_back(sphere.loc.y);
    cz.push_back(sphere.loc.z);
    radius_sq.push_back(sphere.pre_k);
}

namespace {

// b and the discriminant of each sphere of a step.
[[gnu::always_inline]] inline void run_coefficients(const sphere_columns& s, std::size_t n, const ray_terms& r,
                                                    double* __restrict b_of, double* __restrict disc_of)
{
    // The outputs must not overlap these columns: __restrict promises it, which lets the loop be
    // vectorised.
    const double* __restrict x = s.x;
    const double* __restrict y = s.y;
    const double* __restrict z = s.z;
    const double* __restrict k = s.k;
    const vector o = r.origin;
    const vector d = r.direction;
    const double four_a = r.four_a;
    for (std::size_t i = 0; i < n; ++i)
        sphere_coefficients(x[i] - o.x, y[i] - o.y, z[i] - o.z, k[i], d, four_a, b_of[i], disc_of[i]);
}

void run_coefficients_baseline(const sphere_columns& s, std::size_t n, const ray_terms& r, double* b_of,
                               double* disc_of)
{
    run_coefficients(s, n, r, b_of, disc_of);
}

// Inlining recompiles the shared body for AVX2 here, so a processor without it must never call
// this.
[[gnu::target("avx2")]] void run_coefficients_avx2(const sphere_columns& s, std::size_t n, const ray_terms& r,
                                                   double* b_of, double* disc_of)
{
    run_coefficients(s, n, r, b_of, disc_of);
}

sphere_coefficient_loop coefficients_for_this_cpu()
{
    // Needed because this runs during static initialisation, perhaps before the runtime has read
    // the processor's features.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? run_coefficients_avx2 : run_coefficients_baseline;
}

} // namespace

// Null until initialised, so no static initialiser elsewhere may test a run.
const sphere_coefficient_loop sphere_step_coefficients = coefficients_for_this_cpu();

} // namespace lumivex
