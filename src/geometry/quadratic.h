// Quadratic surfaces: A·x² + B·y² + C·z² = D in the object's own frame,
// whose origin is loc, clipped by the box lower … upper of that frame and
// oriented by DIR.
//
// With the default DIR (0, 1, 0) the frame is the world frame moved to loc.
// Any other DIR turns it with two rotations whose cosines and sines prepare
// stores: (pre_a, pre_b) about y, then (pre_c, pre_d) about z; the surface's
// y axis then runs along DIR.  The cosines come from square roots and are
// never negative, so a DIR with a negative x component turns the surface as
// its mirror image in x would.
#pragma once

#include "geometry/object.h"

namespace lumivex {

struct search_box;

// The smaller of the roots that lie in the box and beyond 0.001; a tangent
// ray (a double root) hits.
bool quadratic_intersect(const object& ray, const object& quadric, double& t);

// The unit gradient at a hit point, towards increasing A·x² + B·y² + C·z² − D.
void quadratic_normal(vector& out, const object& quadric, const vector& point);

// A world offset or direction into the surface's frame, and back, by the
// orientation terms prepare stores: (pre_a, pre_b) the cosine and sine of the
// turn about y, (pre_c, pre_d) those of the turn about z.  dst may be src.
void to_surface_frame(const vector& src, vector& dst, double pre_a, double pre_b, double pre_c, double pre_d);
void from_surface_frame(const vector& src, vector& dst, double pre_a, double pre_b, double pre_c, double pre_d);

// With the default DIR, the clipping box taken as offsets from loc along the
// world axes; a turned surface gets the world-axis box around its turned
// clipping box.
void quadratic_extent(vector& lower, vector& upper, const object& quadric);

// Makes DIR unit length and stores the cosines and sines of its two rotations.
void quadratic_prepare(object& quadric);

// The box a search looks through for a quadric: its clipping box turned
// into the world; false for a broken frame or coordinates too large.
bool quadratic_search_box(const object& o, search_box& b);

} // namespace lumivex
