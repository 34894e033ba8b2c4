// The primitive object statements: the objects that rays can hit.
#pragma once

#include "geometry/object.h"
#include "scene/reader_context.h"

namespace lumivex {

// SPHERE ( POS ( x y z ) RADIUS r ... ), read after its keyword.
object* read_sphere(reader_context& ctx);

} // namespace lumivex
