// The nearest-hit search, and the shadow search toward a lamp.
#pragma once

#include "geometry/object.h"
#include "render/trace_context.h"

namespace lumivex {

// The fraction of a lamp's light that still gets through, per channel.
struct light_filter {
    double red;
    double green;
    double blue;
};

// An object that stops a shadow search: none of its channels lets light through.
bool is_opaque(const object& o, int16_t threshold_int);

// Each transparent object passed dims the light by its transparency squared.
void dim_filter(light_filter& filter, const color_info& trans);

// Normal search (shadow 0): the nearest object hit beyond the epsilon, its
// distance in dist, or null.  Shadow search: the first opaque object before
// the lamp (t < 1), or null, dimming filter by every transparent one passed.
const object* nearest_hit(trace_context& ctx, const object* list, const object& ray, double& dist,
                          int16_t shadow, light_filter* filter);

} // namespace lumivex
