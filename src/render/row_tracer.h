// Tracing one row of the image, and what a row leaves for the rows below it.
#pragma once

#include "driver/settings.h"
#include "geometry/object.h"
#include "render/trace_context.h"

#include <cstdint>
#include <vector>

namespace lumivex {

// One row's colours, a line buffer per channel.
struct row_buffers {
    explicit row_buffers(std::size_t width) : red(width), green(width), blue(width) {}
    std::vector<int32_t> red;
    std::vector<int32_t> green;
    std::vector<int32_t> blue;
};

// Traces every pixel of the row into the buffers, counting primary rays.
void trace_row(trace_context& ctx, int row, object& ray, row_buffers& out);

// The only state that passes from one pixel to the next is the dither seed
// and the last entry point into a transparent object.  Neither decides which
// rays are traced, so a row's share of both can be found before the rows
// above it are done: how many noise values it draws, and the last entry
// point it sets, if any.
struct row_plan {
    int64_t noise_draws = 0;
    bool sets_entry_point = false;
    vector last_entry_point{};
};

// Traces the row without lamp shading (which draws no noise and enters no
// object) and returns its plan.
row_plan plan_row(trace_context& ctx, int row, object& ray, row_buffers& scratch);

// The dither seed after n more draws.
int16_t advance_noise_seed(int16_t seed, int64_t draws);

} // namespace lumivex
