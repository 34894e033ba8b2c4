// Spheres: intersection, normal, extent and preparation.  The LAMP row of
// type_ops shares the intersection, normal and extent.
#pragma once

#include "geometry/object.h"

namespace lumivex {

int16_t sphere_intersect(const object& ray, const object& sphere, double& t);
void sphere_normal(vector& out, const object& sphere, const vector& point);
void sphere_extent(vector& lower, vector& upper, const object& sphere);
void sphere_prepare(object& sphere);

} // namespace lumivex
