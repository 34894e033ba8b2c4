// Anti-aliasing: a pixel traced grid × grid times on a regular grid of
// sub-pixel positions, each sample a complete trace with its own dither
// draws, the pixel the rounded mean of the final sample colours.  The
// adaptive form gives the grid only to the pixels at an edge of the picture.
//
// Tracing and averaging are separate steps: trace_sample makes one sample's
// final colour, sample_mean folds the samples of one pixel into its colour.
// Each sample is a primary ray of its own, so a row traced into its fold
// holds one tree per sample, and its colours come from replaying them in
// order and taking each pixel's mean.
#pragma once

#include "base/statistics.h"
#include "geometry/object.h"
#include "scene/settings.h"
#include "trace/ray_fold.h"
#include "trace/shading.h"
#include "trace/trace_context.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

// The offset from the pixel centre, in pixels, of the index-th of grid sample
// positions along one axis: the centre of the index-th of grid equal cells,
// (2·index + 1 − grid) / (2·grid).  A grid of 1 has its one sample at 0.
double sample_offset(int index, int grid);

// The final colour of one sample: the complete trace of the primary ray
// through position (sample_x, sample_y) of the pixel's grid, counted as a
// primary ray.  Samples run from the top left, left to right, then down.
trace_color trace_sample(trace_context& ctx, int column, int row, int sample_x, int sample_y, int grid, object& ray);

// The colour of a pixel from the final colours of its samples.
class sample_mean {
public:
    // A sample counts as it would be written: a negative component as 0.
    void add(const trace_color& sample);
    // Per channel (sum + count / 2) / count in integers: the mean rounded to
    // nearest, an exact half upward.
    trace_color pixel() const;

private:
    int64_t red_ = 0;
    int64_t green_ = 0;
    int64_t blue_ = 0;
    int64_t count_ = 0;
};

// Which pixels get the grid of samples.  With -aa N alone, every pixel;
// with a threshold, the pixels whose noise-free one-ray colour differs from
// that of a neighbour (left, right, above, below) by more than the threshold
// in some channel.
//
// The decision looks at one-ray colours traced without dither noise: the
// noise drawn by a pixel depends on how many samples every pixel before it
// took, which is what is being decided, and noise in the colours would make
// flat surfaces look like edges.  A noise-free colour depends only on the
// scene, so every pixel's decision is known before any noise is drawn, in
// one pass over the image whatever the thread layout.
class supersample_map {
public:
    explicit supersample_map(const global_info& g);

    // True when the decision needs the noise-free picture.
    bool adaptive() const { return threshold_ >= 0; }
    int height() const { return height_; }
    // Traces and keeps the row's noise-free one-ray colours, counting each
    // ray as a primary ray (adaptive only; rows may come in any order, on
    // any thread, each row by one of them).
    void trace_noise_free_row(trace_context& ctx, int row, object& ray);
    // The row's noise-free colours, three bytes a pixel (adaptive only): kept
    // where the row was traced, and given to a map that did not trace it.
    const uint8_t* noise_free_row(int row) const;
    void set_noise_free_row(int row, const uint8_t* colors);
    // The side of the pixel's grid of samples: 1 or the -aa value.
    int grid_at(int column, int row) const;

private:
    bool at_edge(int column, int row) const;
    bool differs(std::size_t a, std::size_t b) const;

    int grid_;
    int threshold_;
    int width_;
    int height_;
    std::vector<uint8_t> picture_;   // red, green, blue per pixel, rows from the top
};

// The side of the pixel's grid of samples: 1 without a map.
int pixel_grid(const supersample_map* pixels, int column, int row);

// The pixel's colour: its one primary ray (exactly the classic trace), or
// the mean of its grid of samples as ctx.supersample decides.  Inside a
// row's fold this leaves one tree per sample.
trace_color trace_pixel(trace_context& ctx, int column, int row, object& ray);

// The colour of the pixel whose grid² sample trees start at the cursor,
// replayed in order from seed (seed in, colour and seed out): the colour
// trace_pixel gives from the same seed.
trace_color replay_pixel(fold_replayer& replayer, const ray_fold& fold, fold_cursor& at, int16_t& seed, int grid);

} // namespace lumivex
