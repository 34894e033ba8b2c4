// The flat kinds, PARALLELOGRAM, TRIANGLE and RING: one plane step shared by
// their intersections, their coordinates in the plane, normal, extents and
// preparation.  A SMOOTH_TRIANGLE is a triangle to all of them but its normal.
//
// A point P of the plane is written P − loc = u·vect1 + v·vect2.  The
// parallelogram holds 0 ≤ u, v ≤ 1, the triangle u, v ≥ 0 with u + v ≤ 1, the
// ring RAD_1 ≤ √(u² + v²) ≤ RAD_2; every edge and both circles belong to the
// shape.
#pragma once

#include "geometry/object.h"

namespace lumivex {

struct search_box;

// A hit means the ray's line meets the shape: the distance may be 0.001 or
// less, or negative for a shape behind the origin; the search filters it.
int16_t parallelogram_intersect(const object& ray, const object& shape, double& t);
// Serves TRIANGLE and SMOOTH_TRIANGLE alike.
int16_t triangle_intersect(const object& ray, const object& shape, double& t);
int16_t ring_intersect(const object& ray, const object& shape, double& t);

// The point's coordinates in the (vect1, vect2) basis: the raw coefficients u
// and v when raw is nonzero, else the distances u·|vect1| and v·|vect2|.
void planar_coords(const object& shape, const vector& point, double& u, double& v, bool raw);

// Solves rel = u·e1 + v·e2 on the first coordinate plane whose determinant
// (pre_a: x–y, pre_b: x–z, pre_c: y–z) is not exactly 0, then takes v from
// the first nonzero component of e2.
void plane_solve(const vector& e1, const vector& e2, const vector& rel, double& u, double& v, double pre_a,
                 double pre_b, double pre_c);

// The stored unit normal vect1 × vect2, whichever side the point is on.
void planar_normal(vector& out, const object& shape, const vector& point);

void parallelogram_extent(vector& lower, vector& upper, const object& shape);
// TRIANGLE and SMOOTH_TRIANGLE: the box of the three corners.
void triangle_extent(vector& lower, vector& upper, const object& shape);
// The cube of half side RAD_2 around the centre, whatever the orientation,
// widened along an axis where skew or stretched directions reach past it.
void ring_extent(vector& lower, vector& upper, const object& shape);
// How far a ring of outer radius r reaches from its centre along an axis on
// which its directions have the components e1 and e2: the ring's extent,
// and the hierarchy's box around it.
double ring_reach(double r, double e1, double e2);

// Stores the unit normal, the plane constant, the squared edge lengths and
// the three 2×2 minors of the edges.
void planar_prepare(object& shape);

// The box a search looks through for a flat shape: its corners, or the
// ring's reach; false for a nearly degenerate shape or coordinates too large.
bool flat_search_box(const object& o, search_box& b);

} // namespace lumivex
