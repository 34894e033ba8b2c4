#include "geometry/sphere.h"

#include "base/report.h"

#include <cmath>

namespace lumivex {

int16_t sphere_intersect(const object& ray, const object& sphere, double& t)
{
    if (ray.type != RAY)
        fatal_error(error::sphere_intersect_not_ray);
    if (sphere.type != SPHERE && sphere.type != LAMP)
        fatal_error(error::sphere_intersect_not_sphere);

    const vector& d = ray.vect1;
    // the centre seen from the ray's origin
    vector c_vec;
    vec_sub(c_vec, sphere.loc, ray.loc);
    // coefficients of |o + t·d − centre|² = r² in t
    const double c = vec_dot(c_vec, c_vec) - sphere.pre_k;
    const double b = vec_dot(d, c_vec) * -2.0;
    const double a = vec_dot(d, d);
    // a tangent ray (disc = 0) misses
    const double disc = b * b - 4.0 * a * c;
    if (!(disc > 0.0))
        return 0;
    // both roots; the smaller one wins when it lies beyond the epsilon
    const double s = std::sqrt(disc);
    t = (-b + s) / (a + a);
    const double t2 = (-b - s) / (a + a);
    if (t > t2 && t2 > hit_epsilon)
        t = t2;
    return t > hit_epsilon ? 1 : 0;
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

} // namespace lumivex
