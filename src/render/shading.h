// The colour seen along a ray: sky, ambient, lamps, transmission, mirror, dither.
#pragma once

#include "geometry/object.h"
#include "render/trace_context.h"

#include <cstdint>

namespace lumivex {

// A colour while it is being traced: 32-bit components, every addition
// saturating, so that bright lamps cannot wrap a channel.
struct trace_color {
    int32_t red;
    int32_t green;
    int32_t blue;
};

// Mirror and transmission rays deeper than this return black without a search.
constexpr int max_trace_depth = 1000;

// Sets colour to what is seen along the ray; the primary ray has depth 0.
void trace_ray(trace_context& ctx, const object& ray, trace_color& colour, double weight, int depth = 0);

void shade_ambient(trace_color& colour, const surface_info& a);
void shade_lamps(trace_context& ctx, trace_color& colour, const surface_info& a, const vector& n, const vector& p,
                 const object& ray);
void shade_transmission(trace_context& ctx, trace_color& colour, const surface_info& a, const vector& n,
                        const vector& p, const object& ray, double weight, int depth);
void shade_mirror(trace_context& ctx, trace_color& colour, const surface_info& a, const vector& n, const vector& p,
                  const object& ray, double weight, int depth);
void apply_dither(trace_context& ctx, trace_color& colour, int16_t dither);
void sky_color(trace_context& ctx, const object& ray, trace_color& colour);

// A colour brighter than 255 scaled down as a whole, keeping its hue.
void scale_to_range(trace_color& colour);

} // namespace lumivex
