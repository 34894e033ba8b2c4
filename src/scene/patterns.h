// Pattern definitions: the PATTERN statement with its shapes RECTANGLE,
// CIRCLE and POLYGON, the global pattern list, and lookups by name.
#pragma once

#include "scene/pattern.h"
#include "scene/reader_context.h"
#include "scene/record_arena.h"
#include "scene/settings.h"

namespace lumivex {

// A zeroed record for a pattern head, a shape or a polygon point.
pattern* new_pattern(record_arena& arena);

// The first pattern of the list with that name, or null; since the list runs
// newest first, a name defined twice finds the later definition.
pattern* find_pattern(const global_info& g, const char* name);

// PATTERN ( X_SIZE x Y_SIZE y NAME n shape ... ), read after its keyword; the
// new pattern goes to the head of the pattern list.  Always true.
bool read_pattern(reader_context& ctx);

// The pattern named by the next word; fatal when no earlier PATTERN defined it.
pattern* pattern_ref(reader_context& ctx);

} // namespace lumivex
