#include "geometry/surface_coords.h"

#include "base/report.h"

#include <cmath>

namespace lumivex {

void sphere_surface_pos(const object& sphere, const vector& point, double& u, double& v, bool)
{
    if (sphere.type != SPHERE)
        fatal_error(error::sphere_surface_pos_not_sphere);
    // the point seen from the centre, which has no direction of its own
    vector d;
    vec_sub(d, point, sphere.loc);
    if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0)
        fatal_error(error::sphere_surface_pos_at_centre);
    const double r = sphere_radius(sphere);
    // longitude, then latitude, each as an arc length
    u = r * polar_angle(d.x, d.y);
    v = r * polar_angle(std::sqrt(d.x * d.x + d.y * d.y), d.z);
}

void quadratic_surface_pos(const object& quadratic, const vector& point, double& u, double& v, bool)
{
    // it reads nothing but loc, which every record has, so it checks no type
    u = point.x - quadratic.loc.x;
    v = point.y - quadratic.loc.y;
}

} // namespace lumivex
