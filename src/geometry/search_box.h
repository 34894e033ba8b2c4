// The box that a search must look through to find every hit a record's
// intersect can report, before any padding, and the rules for the records
// and rays such boxes serve.  Each kind gives its own through type_ops.
#pragma once

#include "base/vector.h"
#include "geometry/object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumivex {

// Records and rays are served only with coordinates of at most this size:
// then no product the intersections form can overflow, and every rounding
// error stays far below the padding of the boxes.
constexpr double coordinate_limit = 1e20;

// A flat shape whose coordinates are found through a nearly degenerate
// projection (a tiny nonzero minor, or a tiny first component of its second
// edge) magnifies rounding errors by this factor at most; worse ones are
// tested by every search.  The faces of a fine mesh that run nearly along
// a coordinate axis reach thousands, and every search testing them would
// cost as much as the rest of the mesh.
constexpr double max_conditioning = 1e6;

inline bool moderate(double v) { return std::fabs(v) <= coordinate_limit; }

inline bool moderate(const vector& v) { return moderate(v.x) && moderate(v.y) && moderate(v.z); }

inline double component(const vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

inline double largest_magnitude(const vector& v)
{
    return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

// The box of one record, before padding, and how the search must look for it.
struct search_box {
    double lower[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity()};
    double upper[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()};
    uint8_t whole_line = 0;   // hits behind the ray's origin matter
    uint8_t is_box = 0;       // a box record, met by the box's own slab rule

    void enclose(const vector& p)
    {
        for (int a = 0; a < 3; ++a) {
            lower[a] = std::min(lower[a], component(p, a));
            upper[a] = std::max(upper[a], component(p, a));
        }
    }
};

// The bounds of a kind that no box serves: every search tests its records.
bool no_search_box(const object& o, search_box& b);

} // namespace lumivex
