// Surface patterns: which attributes apply at a point, and REMOVE holes.
#pragma once

#include "geometry/object.h"
#include "scene/pattern.h"
#include "trace/trace_context.h"

namespace lumivex {

// True when the point lies in a shape of the pattern (the shape's attributes
// are copied to out), false otherwise (the object's own are); a null out
// copies nothing.  The point's surface coordinates are divided by the multipliers, folded into
// one tile and tested against the shapes in list order; the first that
// contains the point wins.
bool pattern_match(trace_context& ctx, const object& o, const pattern* p, const vector& point,
                   surface_info* out, double xmult, double ymult);

// The coordinate x folded into the tile of the given size along its axis.
// The test for the decrement is on the sign of x, not of the quotient, so for
// a positive size the result lies in [0, size) when x >= 0 and in (0, size]
// when x < 0: a negative whole multiple of the size gives size, not 0.
double tile_coordinate(double x, double size);

// The shape tests, indexed by a shape's kind; each answers whether the tile
// point (x, y) lies in the shape.
using shape_test = bool (*)(double x, double y, const pattern& shape);
extern const shape_test shape_ops[4];

// Strictly inside the rectangle, on both axes.
bool rectangle_test(double x, double y, const pattern& shape);
// Inside the circle centred at (radius, radius), its boundary included.
bool circle_test(double x, double y, const pattern& shape);
// An odd number of outline edges crossed by the half-line toward +x.
bool polygon_test(double x, double y, const pattern& shape);

// Does the edge (x1, y1)–(x2, y2) meet the half-line from (px, py) toward
// increasing x?
bool edge_crosses(double px, double py, double x1, double y1, double x2, double y2);

} // namespace lumivex
