/*
 * Builds a ray's final colour by changing one running colour in place. The order matters: density
 * acts on the own light and transmitted light together, mirror light joins after that loss, and
 * noise comes before scaling so that it cannot lift a finished channel above 255. Until then
 * channels may exceed 255.
 */
#include "trace/color_steps.h"

#include "base/numeric.h"

#include <cstdlib>

namespace lumivex {

trace_color finish_ray_color(const color_steps& s, const trace_color& transmitted, const trace_color& reflected,
                             int16_t& seed)
{
    trace_color color = s.own_light;
    if (s.steps & step_transmission) {
        add_color(color, transmitted);
        // Nested on purpose: without a transmitted child the density flag has no effect.
        if (s.steps & step_density)
            apply_density(color, s.loss.density, s.loss.path);
    }
    if (s.steps & step_mirror)
        add_mirror_light(color, s.mirror, reflected);
    dither_color(seed, color, s.dither);
    scale_to_range(color);
    return color;
}

void add_color(trace_color& color, const trace_color& more)
{
    add_saturating(color.red, more.red);
    add_saturating(color.green, more.green);
    add_saturating(color.blue, more.blue);
}

// Light lost on the way through the object: density × path of each channel.
void apply_density(trace_color& color, const vector& density, double path)
{
    int32_t* channels[3] = {&color.red, &color.green, &color.blue};
    const double rates[3] = {density.x, density.y, density.z};
    for (int i = 0; i < 3; ++i) {
        int32_t& c = *channels[i];
        // With density 0.5, path 1 and a channel of 200 the loss is 100; with path 4 it would be
        // 400, so the cap of 200 leaves 0.
        const int64_t loss = truncate_extended(static_cast<extended>(rates[i]) * path * c);
        // a negative density gains light; a huge one saturates
        subtract_saturating(c, loss < c ? loss : c);
    }
}

void add_mirror_light(trace_color& color, const color_info& mirror, const trace_color& reflected)
{
    // Widened before multiplying, so the product cannot overflow 32 bits; factor 128 on 200 gives
    // 100.
    add_saturating(color.red, static_cast<int64_t>(mirror.red) * reflected.red / 255);
    add_saturating(color.green, static_cast<int64_t>(mirror.green) * reflected.green / 255);
    add_saturating(color.blue, static_cast<int64_t>(mirror.blue) * reflected.blue / 255);
}

void dither_color(int16_t& noise_seed, trace_color& color, int16_t dither)
{
    if (dither == 0)
        return;
    if (dither > 0) {
        // one value per channel; dark channels are only brightened
        int32_t* channels[3] = {&color.red, &color.green, &color.blue};
        int16_t values[3];
        // Three draws whatever the colour, as dither_draws promises.
        for (int16_t& v : values)
            v = dither_noise(noise_seed);
        for (int i = 0; i < 3; ++i) {
            int32_t& c = *channels[i];
            const int64_t value = c < 10 ? std::abs(values[i]) : values[i];
            add_saturating(c, dither * value / 255);
        }
        return;
    }
    // a wrapped (negative) DITHER: one value for all three channels
    int64_t value = dither_noise(noise_seed);
    const int64_t sum = static_cast<int64_t>(color.red) + color.green + color.blue;
    // Above 30 the noise is made positive, so the negative dither can only darken: dither -10 with
    // noise -51 gives -2.
    if (sum > 30)
        value = value < 0 ? -value : value;
    const int64_t amount = dither * value / 255;
    add_saturating(color.red, amount);
    add_saturating(color.green, amount);
    add_saturating(color.blue, amount);
}

void scale_to_range(trace_color& color)
{
    int64_t m = color.red;
    if (color.green > m)
        m = color.green;
    if (color.blue > m)
        m = color.blue;
    // Also returns for black or negative maxima, so the divisor below is at least 256.
    if (m <= 255)
        return;
    // exact integer scaling: the largest becomes exactly 255
    color.red = static_cast<int32_t>(static_cast<int64_t>(color.red) * 255 / m);
    // m keeps the old maximum although red has already changed: 510, 255, 100 become 255, 127, 50.
    color.green = static_cast<int32_t>(static_cast<int64_t>(color.green) * 255 / m);
    color.blue = static_cast<int32_t>(static_cast<int64_t>(color.blue) * 255 / m);
}

} // namespace lumivex
