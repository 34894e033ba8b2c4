#include "scene/records.h"

#include "base/report.h"
#include "scene/attributes.h"

namespace lumivex {

surface_info* working_attributes(object_values& v) { return &v.attr; }

object_values values_of(const object& o)
{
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

object* new_object(record_arena& arena, int16_t type, const vector& loc, const vector& vect1,
                   const vector& vect2, const vector& vect3, const surface_info& attr, pattern* pat,
                   pattern* remove, const char* name, const vector& upper, const vector& lower,
                   double cterm, double xmult, double ymult)
{
    object* record = arena.make<object>();
    if (record == nullptr)
        fatal_error(error::out_of_memory);
    record->type = type;
    record->loc = loc;
    record->vect1 = vect1;
    record->vect2 = vect2;
    record->vect3 = vect3;
    record->lower = lower;
    record->upper = upper;
    record->cterm = cterm;
    record->xmult = xmult;
    record->ymult = ymult;
    record->name = name;
    copy_surface(record->attr, attr);
    record->next = nullptr;
    record->child = nullptr;
    record->pattern = pat;
    record->remove = remove;
    return record;
}

object* make_object(record_arena& arena, int16_t type, const object_values& values)
{
    return new_object(arena, type, values.loc, values.vect1, values.vect2, values.vect3, values.attr,
                      values.pattern, values.remove, values.name, values.upper, values.lower,
                      values.cterm, values.xmult, values.ymult);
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
    lamp->next = g.scene.lamps;
    g.scene.lamps = lamp;
}

} // namespace lumivex
