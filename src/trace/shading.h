// The colour seen along a ray: sky, ambient, lamps, transmission, mirror, dither.
#pragma once

#include "geometry/object.h"
#include "trace/trace_color.h"
#include "trace/trace_context.h"

#include <cstdint>

namespace lumivex {

// Mirror and transmission rays deeper than this return black without a search.
constexpr int max_trace_depth = 1000;

// The most mirror and transmission rays that one primary ray may lead to: a
// hundred chains of the deepest kind.  A surface that is both mirror and clear
// splits every ray in two, and where such surfaces face each other or a
// perfect mirror, the rays of one pixel multiply at every level down to the
// depth bound, far beyond anything a picture needs; a pixel that needs more
// than this stops the run (fatal 613) instead of running practically for ever.
constexpr int64_t max_pixel_rays = 100000;

// Sets colour to what is seen along the ray; the primary ray has depth 0.
void trace_ray(trace_context& ctx, const object& ray, trace_color& color, double weight, int depth = 0);

void shade_ambient(trace_color& color, const surface_info& a);
void shade_lamps(trace_context& ctx, trace_color& color, const surface_info& a, const vector& n, const vector& p,
                 const object& ray);
void shade_transmission(trace_context& ctx, trace_color& color, const surface_info& a, const vector& n,
                        const vector& p, const object& ray, double weight, int depth);
void shade_mirror(trace_context& ctx, trace_color& color, const surface_info& a, const vector& n, const vector& p,
                  const object& ray, double weight, int depth);
void apply_dither(trace_context& ctx, trace_color& color, int16_t dither);
void sky_color(trace_context& ctx, const object& ray, trace_color& color);

// The integer steps of a ray's colour, shared by the tracer and the replay of
// a fold.  Each adds saturating, in the order the tracer takes them.
void add_color(trace_color& color, const trace_color& more);
void apply_density(trace_color& color, const vector& density, double path);
void add_mirror_light(trace_color& color, const color_info& mirror, const trace_color& reflected);
// DITHER's noise, drawn from the seed: three values, or one for a wrapped DITHER.
void dither_color(int16_t& noise_seed, trace_color& color, int16_t dither);

// A colour brighter than 255 scaled down as a whole, keeping its hue.
void scale_to_range(trace_color& color);

} // namespace lumivex
