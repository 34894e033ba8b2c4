// Bounding boxes: the slab test, their extent, and the pass that gives every
// box the corners of its contents.
#pragma once

#include "geometry/object.h"

namespace lumivex {

struct search_box;

// 1 when the ray meets the box; the distance is always set to 10.0, which
// only has to exceed the hit epsilon.
bool bbox_intersect(const object& ray, const object& box, double& t);
void bbox_extent(vector& lower, vector& upper, const object& box);

// Widens the box lower..upper to take in lo on its lower side and hi on its
// upper side; a point is lo and hi at once.
void widen_box(vector& lower, vector& upper, const vector& lo, const vector& hi);

// Gives every BBOX reachable from first the corners that enclose its
// contents, each box's contents finished before the box itself.
void extent_pass(object* first);

// The box a search looks through for a box record: its own corners.
bool bbox_search_box(const object& o, search_box& b);

} // namespace lumivex
