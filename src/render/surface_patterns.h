// Surface patterns: which attributes apply at a point, and REMOVE holes.
#pragma once

#include "geometry/object.h"
#include "render/trace_context.h"
#include "scene/pattern.h"

namespace lumivex {

// 1 when the point lies in a shape of the pattern (the shape's attributes are
// copied to out), 0 otherwise (the object's own are); a null out copies nothing.
int16_t pattern_match(trace_context& ctx, const object& o, const pattern* p, const vector& point,
                      surface_info* out, double xmult, double ymult);

} // namespace lumivex
