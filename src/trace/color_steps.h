// The integer steps that make a ray's colour once its own light is known:
// the transmitted child's colour added and the light lost inside the object,
// the mirror child's colour added by the mirror's factors, the dither noise,
// and the scaling into range.  The tracer takes them when a ray's children
// are traced, the replay of a fold when their colours are replayed: both
// through finish_ray_color, so that the order of the steps is written once.
#pragma once

#include "base/vector.h"
#include "trace/trace_color.h"

#include <cstdint>

namespace lumivex {

constexpr uint8_t step_transmission = 1;   // a transmitted child is added
constexpr uint8_t step_density = 2;        // then light is lost inside the object
constexpr uint8_t step_mirror = 4;         // a mirror child is added by the factors

// The loss inside an object: density and the path since the entry.
struct density_loss {
    vector density;
    double path;
};

// What a ray's colour is made of besides its children's colours.
struct color_steps {
    trace_color own_light{0, 0, 0};   // ambient and lamps, or the sky: what the ray sees before its children
    color_info mirror{0, 0, 0};       // the mirror's factors, with a mirror child
    int16_t dither = 0;               // the surface's or the sky's DITHER; 0 draws nothing
    uint8_t steps = 0;                // step_* flags: which children and steps follow the own light
    density_loss loss{};              // with step_density
};

// The ray's colour from its steps and its children's colours (those of the
// children its steps name), drawing the dither values from seed.
trace_color finish_ray_color(const color_steps& s, const trace_color& transmitted, const trace_color& reflected,
                             int16_t& seed);

// The steps one by one.  Each adds saturating.
void add_color(trace_color& color, const trace_color& more);
void apply_density(trace_color& color, const vector& density, double path);
void add_mirror_light(trace_color& color, const color_info& mirror, const trace_color& reflected);
// DITHER's noise, drawn from the seed: three values, or one for a wrapped DITHER.
void dither_color(int16_t& noise_seed, trace_color& color, int16_t dither);
// How many values dither_color draws for the DITHER.
inline int64_t dither_draws(int16_t dither) { return dither == 0 ? 0 : dither > 0 ? 3 : 1; }
// A colour brighter than 255 scaled down as a whole, keeping its hue.
void scale_to_range(trace_color& color);

} // namespace lumivex
