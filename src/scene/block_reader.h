// The world structure: blocks of statements and their object lists, and the
// two statement dispatchers.  The records themselves are built in records.h.
//
// Every list is built by putting each new record at its head, so a list runs
// from the record given last in the input to the one given first.
#pragma once

#include "geometry/object.h"
#include "scene/reader_context.h"

namespace lumivex {

// Reads one block up to its END_BBOX or END_INSTANCES, or to the end of the
// input, nested blocks included; returns the head of its list or null.
object* read_block(reader_context& ctx);

// If word is a scene-statement keyword, reads the statement and returns true.
bool scene_statement(reader_context& ctx, const char* word);

// If word is an object-statement keyword, reads the statement and returns
// its record; null for any other word.
object* object_statement(reader_context& ctx, const char* word);

} // namespace lumivex
