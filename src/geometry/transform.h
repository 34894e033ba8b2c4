// The two operations that place an instance copy: offset (slot 5 of
// type_ops) moves a record, scale (slot 6) stretches it about the origin.
#pragma once

#include "geometry/object.h"

namespace lumivex {

// SPHERE, PARALLELOGRAM, TRIANGLE, RING, QUADRATIC, SMOOTH_TRIANGLE: loc += displacement.
void primitive_offset(object& obj, const vector& displacement);
// BBOX: nothing to move; the extent pass gives the box its corners.
void bbox_offset(object& obj, const vector& displacement);

// The radius follows the smallest factor, so a sphere stays a sphere.
void sphere_scale(object& obj, const vector& factors);
// PARALLELOGRAM, TRIANGLE, RING: edges per axis, the ring's radii by the smallest factor.
void planar_scale(object& obj, const vector& factors);
// QUADRATIC: position and clipping bounds per axis; the coefficients stay.
void quadratic_scale(object& obj, const vector& factors);
// BBOX: nothing to scale.
void bbox_scale(object& obj, const vector& factors);

} // namespace lumivex
