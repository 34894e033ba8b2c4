// The primitive object statements: the objects that rays can hit.
#pragma once

#include "geometry/object.h"
#include "scene/reader_context.h"

namespace lumivex {

// SPHERE ( POS ( x y z ) RADIUS r ... ), read after its keyword.
object* read_sphere(reader_context& ctx);

// PARALLELOGRAM and TRIANGLE ( POS ( corner ) V1 ( edge ) V2 ( edge ) ... ).
object* read_parallelogram(reader_context& ctx);
object* read_triangle(reader_context& ctx);

// SMOOTH_TRIANGLE ( POS ( corner ) V1 ( edge ) V2 ( edge ) NPOS ( normal )
// NV1 ( normal ) NV2 ( normal ) ... ): the normals at POS, POS + V1, POS + V2.
object* read_smooth_triangle(reader_context& ctx);

// RING ( POS ( centre ) V1 ( ) V2 ( ) RAD_1 inner RAD_2 outer ... ).
object* read_ring(reader_context& ctx);

// QUADRATIC ( POS ( ) A a B b C c D d, optional bounds and DIR ... ).
object* read_quadratic(reader_context& ctx);

} // namespace lumivex
