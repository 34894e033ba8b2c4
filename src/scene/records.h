// The record constructors: every statement, the instance copier and the
// renderer build their records here, and nothing here reads input.
#pragma once

#include "geometry/object.h"
#include "scene/record_arena.h"
#include "scene/settings.h"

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

// The attributes a statement's clauses change: those of its gathered values.
surface_info* working_attributes(object_values& v);

// The values of an existing record, its name and links left out.
object_values values_of(const object& o);

// A new record of the type from the arena, with the gathered values of a
// statement, no links and no precomputed fields.  The record takes over the
// name; the patterns stay shared.
object* make_object(record_arena& arena, int16_t type, const object_values& values);

// A RAY record with every vector zero, the current defaults and inside 0.
object new_ray(const global_info& g);

// Puts the lamp at the head of the lamp list.
void add_lamp(global_info& g, object* lamp);

} // namespace lumivex
