// The world structure: blocks of statements and their object lists, the two
// statement dispatchers, and the record constructors.
//
// Every list is built by putting each new record at its head, so a list runs
// from the record given last in the input to the one given first.
#pragma once

#include "driver/settings.h"
#include "geometry/object.h"
#include "scene/reader_context.h"
#include "scene/record_arena.h"

#include <cstdint>

namespace lumivex {

// The values a statement gathers before it makes its record.
struct object_values {
    surface_info attr{};
    vector loc{};
    vector vect1{};
    vector vect2{};
    vector vect3{};
    vector lower{};
    vector upper{};
    double cterm = 0.0;
    double xmult = 0.0;
    double ymult = 0.0;
    struct pattern* pattern = nullptr;
    struct pattern* remove = nullptr;
    const char* name = nullptr;
};

// Reads one block up to its END_BBOX or END_INSTANCES, or to the end of the
// input, nested blocks included; returns the head of its list or null.
object* read_block(reader_context& ctx);

// If word is a scene-statement keyword, reads the statement and returns true.
bool scene_statement(reader_context& ctx, const char* word);

// If word is an object-statement keyword, reads the statement and returns
// its record; null for any other word.
object* object_statement(reader_context& ctx, const char* word);

// A new record from the arena; upper comes before lower.  The record takes
// over name; pat and remove stay shared.
object* new_object(record_arena& arena, int16_t type, const vector& loc, const vector& vect1,
                   const vector& vect2, const vector& vect3, const surface_info& attr, pattern* pat,
                   pattern* remove, const char* name, const vector& upper, const vector& lower,
                   double cterm, double xmult, double ymult);

// new_object with the gathered values of a statement.
object* make_object(record_arena& arena, int16_t type, const object_values& values);

// A RAY record with every vector zero, the current defaults and inside 0.
object new_ray(const global_info& g);

// Puts the lamp at the head of the lamp list.
void add_lamp(global_info& g, object* lamp);

} // namespace lumivex
