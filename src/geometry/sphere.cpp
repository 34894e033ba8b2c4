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

    return sphere_roots(ray, sphere_terms{sphere.loc, sphere.pre_k}, t) ? 1 : 0;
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
