// Instances: copies of named objects of the instance library, scaled and
// moved into place by INSTANCE_OF.
//
// The library and every copy are trees of object lists: a record, its
// contents under child, the records after it under next.  Every walk here is
// the shared walk of geometry/record_walk.h.  A walk started "as the root"
// leaves the records after its first record alone.
#pragma once

#include "geometry/object.h"
#include "scene/reader_context.h"
#include "scene/record_arena.h"

#include <cstdint>

namespace lumivex {

// INSTANCE_OF ( NAME n POS ( x y z ) SCALE ( x y z ) ), read after its
// keyword: a copy of the library object n, scaled about the origin, then
// moved by POS.  Copies carry no name and do not count as objects.
object* read_instance_of(reader_context& ctx);

// The first record named name, searching from first through contents and
// following records; null when there is none.
object* find_named(object* first, const char* name);

// A copy of o and its contents, every record new; with root nonzero the
// records after o are not copied and the copy's next is null.
object* copy_tree(record_arena& arena, const object* o, int16_t root);

// Applies the offset (or scale) operation of each record's kind to o, its
// contents and, unless o is the root, the records after it.
void offset_walk(object* o, const vector& displacement, int16_t root);
void scale_walk(object* o, const vector& factors, int16_t root);

} // namespace lumivex
