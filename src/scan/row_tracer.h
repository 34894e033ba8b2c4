// Tracing one row of the image: into colours, or into the folds of its rays.
#pragma once

#include "geometry/object.h"
#include "scene/settings.h"
#include "trace/ray_fold.h"
#include "trace/trace_context.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class supersample_map;

// One row's colours, a line buffer per channel.
struct row_buffers {
    explicit row_buffers(std::size_t width) : red(width), green(width), blue(width) {}
    std::vector<int32_t> red;
    std::vector<int32_t> green;
    std::vector<int32_t> blue;
};

// Traces every pixel of the row into the buffers, counting primary rays;
// ctx.supersample says which pixels get a grid of samples, and holds the
// trees of its one-ray pass where it kept them: the rays it colours from
// them are counted as if traced.
void trace_row(trace_context& ctx, int row, object& ray, row_buffers& out);

// The only state that passes from one pixel to the next is the dither seed
// (a primary ray always enters an object before it leaves one, so the entry
// point it reads is its own).  A row can therefore be traced before the rows
// above it are done, into the folds of its rays, and its colours found later
// from the seed where it starts.
struct folded_row {
    ray_fold fold;
    bool folded = false;   // false: the fold outgrew its bound, and the row is traced again from its seed
    int64_t draws = 0;     // the dither values the row draws
};

// Traces every pixel of the row into its fold, counting what trace_row counts.
// The colours traced go to colors when given: they are the row's own where it
// drew no dither value, whatever the seed it starts with.
void trace_row_fold(trace_context& ctx, int row, object& ray, std::size_t bound, folded_row& out,
                    row_buffers* colors = nullptr);

// The dither seed after n more draws.
int16_t advance_noise_seed(int16_t seed, int64_t draws);

// The row's colours from its fold, drawing dither values from seed; pixels
// says how many sample trees each pixel of the row left (one without a map).
void replay_row(const ray_fold& fold, int16_t& seed, fold_replayer& replayer, const supersample_map* pixels, int row,
                row_buffers& out);

} // namespace lumivex
