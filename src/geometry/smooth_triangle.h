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

// The point from which the lamps are seen for a hit at point, facing the
// normal toward the ray.  For a smooth triangle it is lifted off the flat face
// toward the curved surface its corner normals describe: the point is
// projected onto the tangent plane of each corner it lies below, and the
// projections are blended by the point's weights.  Seen from the flat face, a
// lamp near the edge of the lit side would be hidden by the neighbouring faces
// and the shadow's edge would follow the facets; seen from the lifted point
// it follows the curve.  Any other kind is seen from the point itself.
void lit_point(vector& out, const object& hit, const vector& point, const vector& facing);

// Corners per axis as for a triangle; the normals by the cofactors of the
// factors (the inverse transpose up to a factor), so that they stay
// perpendicular to the stretched surface, made unit length again.
void smooth_triangle_scale(object& shape, const vector& factors);

} // namespace lumivex
