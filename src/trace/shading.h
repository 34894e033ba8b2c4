// The colour seen along a ray: sky, ambient, lamps, transmission, mirror, dither.
#pragma once

#include "geometry/object.h"
#include "trace/color_steps.h"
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
// Where the ray meets a clear surface: the transmitted child traced into
// transmitted, and its steps noted.
void shade_transmission(trace_context& ctx, color_steps& steps, trace_color& transmitted, const surface_info& a,
                        const vector& n, const vector& p, const object& ray, double weight, int depth);
// Where the ray meets a mirror: the mirror child traced into reflected, and its steps noted.
void shade_mirror(trace_context& ctx, color_steps& steps, trace_color& reflected, const surface_info& a,
                  const vector& n, const vector& p, const object& ray, double weight, int depth);
// The sky's light along a ray that meets nothing, and its DITHER.
void sky_color(trace_context& ctx, const object& ray, color_steps& steps);

} // namespace lumivex
