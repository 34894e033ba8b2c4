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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// What the one-ray pass keeps of a row for its render: every pixel's tree
// in order, its dither values left open, and what tracing them counted.
struct one_ray_row {
    ray_fold fold;
    statistics counted{};                   // the row's rays
    std::vector<uint8_t> pixel_counts;      // with an even grid, each pixel's share, packed
    std::size_t bytes() const;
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

    // From now on the noise-free rows from first to end (not included) keep
    // their trees while all kept fit into budget bytes: their render colours
    // a pixel of one ray, and the centre sample of an odd grid, from the tree
    // instead of tracing the ray again.
    void keep_one_ray_trees(std::size_t budget, int first, int end);
    // The row's kept trees, or null.
    const one_ray_row* one_ray_trees(int row) const;

private:
    bool at_edge(int column, int row) const;
    bool differs(std::size_t a, std::size_t b) const;

    int grid_;
    int threshold_;
    int width_;
    int height_;
    std::vector<uint8_t> picture_;   // red, green, blue per pixel, rows from the top
    std::vector<std::unique_ptr<one_ray_row>> kept_;   // per row, null where not kept
    std::size_t keep_budget_ = 0;
    int keep_first_ = 0;
    int keep_end_ = 0;
    std::atomic<std::size_t> kept_bytes_{0};

    bool reserve(std::size_t bytes);
};

// The trees the render of a row takes from the one-ray pass, pixel by pixel
// in order; none where the row's were not kept.
class kept_trees {
public:
    kept_trees(const supersample_map* pixels, int row);
    bool any() const { return row_ != nullptr; }
    // What the pass counted for the trees the row takes: the render counts
    // them as its own, as if it had traced their rays again.
    statistics taken_counts() const { return taken_; }
    // The next tree: its colour replayed from ctx's seed, as tracing its ray
    // from there gives, and inside a row's fold the tree added to it.
    trace_color take(trace_context& ctx);
    // The next tree passed over: the pixel's grid has no sample at its centre.
    void skip() { skip_tree(row_->fold, at_); }

private:
    const one_ray_row* row_;
    fold_cursor at_;
    statistics taken_{};
};

// The side of the pixel's grid of samples: 1 without a map.
int pixel_grid(const supersample_map* pixels, int column, int row);

// The pixel's colour: its one primary ray (exactly the classic trace), or
// the mean of its grid of samples as ctx.supersample decides.  Inside a
// row's fold this leaves one tree per sample.  The pixel's one ray, and an
// odd grid's centre sample, which is the same ray, come from kept where it
// has trees.
trace_color trace_pixel(trace_context& ctx, int column, int row, object& ray, kept_trees& kept);

// The colour of the pixel whose grid² sample trees start at the cursor,
// replayed in order from seed (seed in, colour and seed out): the colour
// trace_pixel gives from the same seed.
trace_color replay_pixel(fold_replayer& replayer, const ray_fold& fold, fold_cursor& at, int16_t& seed, int grid);

} // namespace lumivex
