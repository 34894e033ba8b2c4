// The nearest-hit search, and the shadow search toward a lamp.
#pragma once

#include "geometry/object.h"
#include "trace/surface_patterns.h"
#include "trace/trace_context.h"

namespace lumivex {

// The fraction of a lamp's light that still gets through, per channel.
struct light_filter {
    double red;
    double green;
    double blue;
};

// Opaque for shadows: every channel of TRANS below the cut-off.
bool is_opaque(const object& o, int16_t threshold_int);

// Each transparent object passed dims the light by its transparency squared.
void dim_filter(light_filter& filter, const color_info& trans);

// One test of a record, as every search makes it: its intersect, with a hit
// inside a REMOVE hole taken back (no farther one is looked for), counted as
// an intersect test.  True for a hit beyond the epsilon, at t.
inline bool record_hit(trace_context& ctx, const object& o, const object& ray, double& t)
{
    bool hit = type_ops[o.type].intersect(ray, o, t);
    if (hit && o.remove != nullptr) {
        vector point;
        ray_point(point, ray, t);
        if (pattern_match(ctx, o, o.remove, point, nullptr, 1.0, 1.0))
            hit = false;
    }
    ctx.stats.stat_intersect_tests++;
    return hit && t > hit_epsilon;
}

// An object hit beyond the epsilon at t, taken as every search takes it: a
// shadow search dims the filter by what lies before the lamp (t < 1) and
// stops at the first opaque object (true); a normal search keeps the object
// when it is strictly nearer, so that among equal distances the first in the
// list wins.  Without transparency (known without reading the record), an
// object is opaque under every positive cut-off.
inline bool take_object_hit(trace_context& ctx, const object& o, double t, double& dist, bool shadow,
                            light_filter* filter, bool without_trans = false)
{
    if (shadow != 0) {
        if (t < 1.0) {
            const int16_t cutoff = ctx.g.scene.threshold_int;
            if ((without_trans && cutoff > 0) || is_opaque(o, cutoff)) {
                ctx.hit_stop = true;
                ctx.hit_object = &o;
                return true;
            }
            if (filter != nullptr)
                dim_filter(*filter, o.attr.trans);
        }
    } else if (t < dist) {
        dist = t;
        ctx.hit_object = &o;
    }
    return false;
}

// Normal search (shadow 0): the nearest object hit beyond the epsilon, its
// distance in dist, or null.  Shadow search: the first opaque object before
// the lamp (t < 1), or null, dimming filter by every transparent one passed.
const object* nearest_hit(trace_context& ctx, const object* list, const object& ray, double& dist,
                          bool shadow, light_filter* filter);

} // namespace lumivex
