// Smooth triangles: a TRIANGLE with a unit normal at each corner.  They are
// hit exactly where the plain triangle is (the intersection, extent,
// coordinates and preparation are the triangle's); only the normal differs,
// interpolated across the face from the corners, so a mesh of them shades as
// the curved surface it stands for.
#pragma once

#include "geometry/object.h"

namespace lumivex {

// The normal at corner 0 (loc), 1 (loc + vect1) or 2 (loc + vect2).
const vector& corner_normal(const object& shape, int corner);
vector& corner_normal(object& shape, int corner);

// (1 − u − v)·N0 + u·N1 + v·N2 at the point's coefficients u, v, made unit
// length; where the corners' normals cancel, or are not finite, the plane's
// own normal stands in.
void smooth_triangle_normal(vector& out, const object& shape, const vector& point);

// Corners per axis as for a triangle; the normals by the cofactors of the
// factors (the inverse transpose up to a factor), so that they stay
// perpendicular to the stretched surface, made unit length again.
void smooth_triangle_scale(object& shape, const vector& factors);

} // namespace lumivex
