/*
 * Moves record values between a statement's gathered object_values and the object records kept in
 * the arena. A copy goes through values_of and then make_object, which allocates a separate
 * record; rays are returned by value and take no arena storage. A field added to object_values
 * must be copied in both functions, or copies lose it.
 */
#include "scene/records.h"

#include "base/report.h"
#include "scene/attributes.h"

namespace lumivex {

surface_info* working_attributes(object_values& v) { return &v.attr; }

object_values values_of(const object& o)
{
    // The type is not carried over, so the caller passes it to make_object again; name stays null.
    object_values values;
    copy_surface(values.attr, o.attr);
    values.loc = o.loc;
    values.vect1 = o.vect1;
    values.vect2 = o.vect2;
    values.vect3 = o.vect3;
    values.lower = o.lower;
    values.upper = o.upper;
    values.cterm = o.cterm;
    values.xmult = o.xmult;
    values.ymult = o.ymult;
    values.pattern = o.pattern;
    values.remove = o.remove;
    return values;
}

object* make_object(record_arena& arena, int16_t type, const object_values& values)
{
    object* record = arena.make<object>();
    // Null means malloc failed; passing the arena's own bound is already fatal inside allocate.
    if (record == nullptr)
        fatal_error(error::out_of_memory);
    record->type = type;
    record->loc = values.loc;
    record->vect1 = values.vect1;
    record->vect2 = values.vect2;
    record->vect3 = values.vect3;
    record->lower = values.lower;
    record->upper = values.upper;
    record->cterm = values.cterm;
    record->xmult = values.xmult;
    record->ymult = values.ymult;
    record->name = values.name;
    copy_surface(record->attr, values.attr);
    record->next = nullptr;
    record->child = nullptr;
    record->pattern = values.pattern;
    record->remove = values.remove;
    return record;
}

object new_ray(const global_info& g)
{
    object ray{};
    ray.type = RAY;
    copy_defaults(ray.attr, g);
    ray.inside = 0;
    return ray;
}

void add_lamp(global_info& g, object* lamp)
{
    // Lamps end up in reverse order of reading: A then B gives B, A.
    lamp->next = g.scene.lamps;
    g.scene.lamps = lamp;
}

} // namespace lumivex
