// Two-dimensional surface coordinates of a point on a sphere or a quadratic:
// the surface_pos slot of type_ops, which lays patterns over a surface.
// Both ignore the flag, which only the flat kinds read.
#pragma once

#include "geometry/object.h"

namespace lumivex {

// Arc lengths on the sphere: u the longitude about its z axis times the
// radius (from the meridian through +x), v the latitude times the radius.
void sphere_surface_pos(const object& sphere, const vector& point, double& u, double& v, bool raw);

// x and y relative to loc: the pattern is projected along the world z axis,
// whatever the surface's orientation.
void quadratic_surface_pos(const object& quadratic, const vector& point, double& u, double& v, bool raw);

} // namespace lumivex
