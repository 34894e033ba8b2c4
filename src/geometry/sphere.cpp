#include "geometry/sphere.h"

#include "base/report.h"
#include "geometry/search_box.h"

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

bool sphere_search_box(const object& o, search_box& b)
{
    if (!moderate(o.loc) || !moderate(sphere_radius(o)) || !std::isfinite(o.pre_k))
        return false;
    // the intersection uses pre_k, the extent the radius: take the larger
    const double r = std::max(std::fabs(sphere_radius(o)), std::sqrt(std::fabs(o.pre_k)));
    b.enclose({o.loc.x - r, o.loc.y - r, o.loc.z - r});
    b.enclose({o.loc.x + r, o.loc.y + r, o.loc.z + r});
    return true;
}

} // namespace lumivex
