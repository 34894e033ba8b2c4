/*
 * Chooses how many primary rays a pixel gets, traces or replays them, and averages the samples. In
 * the adaptive form the noise-free picture must be filled first, by tracing rows or copying them
 * in, because grid_at compares a pixel with the rows above and below. The same pass can keep each
 * row's ray trees under a byte budget shared by the threads. A kept_trees cursor only moves
 * forward, so trace_pixel has to be called for the columns of a row in order from 0.
 */
#include "trace/antialias.h"

#include "trace/observer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace lumivex {

// With a grid of 4 the offsets run -0.375, -0.125, 0.125, 0.375, so no sample hits the centre;
// with 3, index 1 gives exactly 0.
double sample_offset(int index, int grid)
{
    return static_cast<double>(2 * index + 1 - grid) / static_cast<double>(2 * grid);
}

trace_color trace_sample(trace_context& ctx, int column, int row, int sample_x, int sample_y, int grid, object& ray)
{
    primary_ray_at(ctx.g, static_cast<int16_t>(column), static_cast<int16_t>(row), sample_offset(sample_x, grid),
                   sample_offset(sample_y, grid), ray);
    trace_color color;
    trace_ray(ctx, ray, color, 1.0);
    ctx.stats.stat_primary_rays++;
    return color;
}

void sample_mean::add(const trace_color& sample)
{
    // Clamping before the sum keeps a negative sample from darkening the others: -30 and 100
    // average to 50, not 35.
    red_ += sample.red > 0 ? sample.red : 0;
    green_ += sample.green > 0 ? sample.green : 0;
    blue_ += sample.blue > 0 ? sample.blue : 0;
    count_++;
}

trace_color sample_mean::pixel() const
{
    if (count_ == 0)
        return {0, 0, 0};
    // every sum is at most 255 × 256 samples: no overflow, and no result above 255
    const int64_t half = count_ / 2;
    // Adding half the count before the division rounds: a sum of 10 over 4 samples gives (10 + 2)
    // / 4 = 3.
    return {static_cast<int32_t>((red_ + half) / count_), static_cast<int32_t>((green_ + half) / count_),
            static_cast<int32_t>((blue_ + half) / count_)};
}

namespace {

// A colour as it is written: each component in 0..255.
uint8_t written_byte(int32_t component)
{
    return static_cast<uint8_t>(component < 0 ? 0 : component > 255 ? 255 : component);
}

// A zero or negative resolution becomes 0 here, so the cast cannot wrap to a huge size.
std::size_t width_of(const global_info& g) { return g.image.x_res > 0 ? static_cast<std::size_t>(g.image.x_res) : 0; }
std::size_t height_of(const global_info& g) { return g.image.y_res > 0 ? static_cast<std::size_t>(g.image.y_res) : 0; }

} // namespace

// A grid of 1 forces the threshold to -1, which turns adaptive() off and leaves the picture
// unallocated.
supersample_map::supersample_map(const global_info& g)
    : grid_(g.aa.grid), threshold_(g.aa.grid > 1 ? g.aa.threshold : -1), width_(static_cast<int>(width_of(g))),
      height_(static_cast<int>(height_of(g)))
{
    if (adaptive())
        picture_.assign(3 * width_of(g) * height_of(g), 0);
}

// Counts capacity rather than size, since that is the memory the row really holds against the
// budget.
std::size_t one_ray_row::bytes() const
{
    return sizeof(one_ray_row) + fold.nodes.capacity() * sizeof(fold_node) +
           fold.losses.capacity() * sizeof(density_loss) + pixel_counts.capacity();
}

void supersample_map::keep_one_ray_trees(std::size_t budget, int first, int end)
{
    keep_budget_ = budget;
    keep_first_ = first;
    keep_end_ = end;
    kept_.clear();
    // One slot per row up front, so threads storing different rows never resize the vector or
    // share an element.
    kept_.resize(static_cast<std::size_t>(height_));
}

bool supersample_map::reserve(std::size_t bytes)
{
    std::size_t now = kept_bytes_.load();
    do {
        // Testing bytes first keeps the subtraction from wrapping. With a budget of 100 and 70 in
        // use, 40 more is refused because 70 > 60. A failed exchange reloads now, so the test
        // repeats on the current total.
        if (bytes > keep_budget_ || now > keep_budget_ - bytes)
            return false;
    } while (!kept_bytes_.compare_exchange_weak(now, now + bytes));
    return true;
}

namespace {

// A noise-free trace, perhaps into a fold, for as long as it lives; the
// context is back to the plain trace however the row ends.
struct noise_free_trace {
    explicit noise_free_trace(trace_context& c) : ctx(c) { ctx.noise_free = true; }
    noise_free_trace(const noise_free_trace&) = delete;
    noise_free_trace& operator=(const noise_free_trace&) = delete;
    ~noise_free_trace()
    {
        // Sets the plain state instead of restoring an earlier one, so these objects must not be
        // nested on one context.
        ctx.noise_free = false;
        ctx.fold.stop();
    }
    trace_context& ctx;
};

// The work counted while work runs, kept apart and added to ctx's.
template <class Work> statistics count_apart(trace_context& ctx, Work&& work)
{
    const statistics before = ctx.stats;
    ctx.stats = {};
    work();
    const statistics counted = ctx.stats;
    ctx.stats = before;
    // Because the counts are added back, calls can nest: a pixel's share counted inside a row also
    // ends up in the row's total.
    ctx.stats.add(counted);
    return counted;
}

} // namespace

void supersample_map::trace_noise_free_row(trace_context& ctx, int row, object& ray)
{
    const std::size_t first = 3 * static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
    // the row's trees kept, while they fit
    std::unique_ptr<one_ray_row> kept;
    // Only a snapshot that limits how far this row's fold may grow; other threads can use up the
    // room meanwhile, so reserve decides at the end.
    const std::size_t room = keep_budget_ - std::min(kept_bytes_.load(), keep_budget_);
    if (row >= keep_first_ && row < keep_end_ && room > 0)
        kept = std::make_unique<one_ray_row>();
    const auto trace_row = [&] {
        for (int column = 0; column < width_; ++column) {
            trace_color color;
            const auto trace_one = [&] {
                primary_ray(ctx.g, static_cast<int16_t>(column), static_cast<int16_t>(row), ray);
                trace_ray(ctx, ray, color, 1.0);
                ctx.stats.stat_primary_rays++;
            };
            // an edge of an even grid takes no tree: the render leaves out its share
            if (kept != nullptr && grid_ % 2 == 0)
                pack_counters(kept->pixel_counts, count_apart(ctx, trace_one));
            else
                trace_one();
            uint8_t* at = &picture_[first + 3 * static_cast<std::size_t>(column)];
            // Edges are judged on clamped colours: components of 260 and 300 are both stored as
            // 255 and show no difference.
            at[0] = written_byte(color.red);
            at[1] = written_byte(color.green);
            at[2] = written_byte(color.blue);
        }
    };
    statistics counted;
    {
        noise_free_trace noise_free(ctx);
        if (kept != nullptr)
            ctx.fold.start(kept->fold, room);
        counted = count_apart(ctx, trace_row);
    }
    if (kept == nullptr)
        return;
    kept->counted = counted;
    // kept for the whole pass: no room left over from growing
    kept->fold.nodes.shrink_to_fit();
    kept->fold.losses.shrink_to_fit();
    kept->pixel_counts.shrink_to_fit();
    // An overflowed fold is incomplete and is dropped before it can charge the budget. The row's
    // colours stay in the picture, and its rays are traced again in the render.
    if (!ctx.fold.overflowed() && reserve(kept->bytes()))
        kept_[static_cast<std::size_t>(row)] = std::move(kept);
}

const one_ray_row* supersample_map::one_ray_trees(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < kept_.size() ? kept_[static_cast<std::size_t>(row)].get()
                                                                     : nullptr;
}

const uint8_t* supersample_map::noise_free_row(int row) const
{
    return &picture_[3 * static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)];
}

void supersample_map::set_noise_free_row(int row, const uint8_t* colors)
{
    const std::size_t bytes = 3 * static_cast<std::size_t>(width_);
    std::copy(colors, colors + bytes, picture_.begin() + static_cast<std::ptrdiff_t>(bytes * static_cast<std::size_t>(row)));
}

bool supersample_map::differs(std::size_t a, std::size_t b) const
{
    // Takes pixel indices, not byte offsets. The difference must exceed the threshold: at 10,
    // values 100 and 110 match while 100 and 111 differ.
    for (int c = 0; c < 3; ++c)
        if (std::abs(picture_[3 * a + c] - picture_[3 * b + c]) > threshold_)
            return true;
    return false;
}

bool supersample_map::at_edge(int column, int row) const
{
    // compared with the four neighbours inside the image
    const std::size_t w = static_cast<std::size_t>(width_);
    const std::size_t here = static_cast<std::size_t>(row) * w + static_cast<std::size_t>(column);
    // Each bounds test runs before its lookup; without it, here - 1 in column 0 would be the last
    // pixel of the row above.
    return (column > 0 && differs(here, here - 1)) || (column + 1 < width_ && differs(here, here + 1)) ||
           (row > 0 && differs(here, here - w)) || (row + 1 < height_ && differs(here, here + w));
}

int supersample_map::grid_at(int column, int row) const
{
    if (grid_ <= 1)
        return 1;
    // The condition groups as (not adaptive or at an edge), so at_edge never reads the picture
    // when it was not allocated.
    return !adaptive() || at_edge(column, row) ? grid_ : 1;
}

int pixel_grid(const supersample_map* pixels, int column, int row)
{
    return pixels != nullptr ? pixels->grid_at(column, row) : 1;
}

kept_trees::kept_trees(const supersample_map* pixels, int row)
    : row_(pixels != nullptr ? pixels->one_ray_trees(row) : nullptr)
{
    if (row_ == nullptr)
        return;
    if (row_->pixel_counts.empty()) {
        // an odd grid takes every tree: the pixel's one ray or its centre sample
        taken_ = row_->counted;
        return;
    }
    const uint8_t* at = row_->pixel_counts.data();
    const uint8_t* const end = at + row_->pixel_counts.size();
    // Shares were packed in column order and unpack_counters moves the pointer on, so every share
    // is unpacked even when it is not added. Pixels with the full grid are left out, as their
    // samples are traced and counted afresh.
    for (int column = 0; at != end; ++column) {
        const statistics share = unpack_counters(at);
        if (pixels->grid_at(column, row) == 1)
            taken_.add(share);
    }
}

trace_color kept_trees::take(trace_context& ctx)
{
    if (ctx.fold.started()) {
        // The append works on a copy of the cursor, so at_ still marks the start of this tree for
        // the replay below.
        fold_cursor copied = at_;
        ctx.fold.append_tree(row_->fold, copied);
    }
    return ctx.replayer.replay_ray(row_->fold, at_, ctx.noise_seed);
}

trace_color trace_pixel(trace_context& ctx, int column, int row, object& ray, kept_trees& kept)
{
    const int grid = pixel_grid(ctx.supersample, column, row);
    trace_color color;
    // one ray: the classic trace through the pixel centre
    if (grid == 1) {
        // No ray is counted here, because taken_counts already includes it.
        if (kept.any())
            return kept.take(ctx);
        primary_ray(ctx.g, static_cast<int16_t>(column), static_cast<int16_t>(row), ray);
        trace_ray(ctx, ray, color, 1.0);
        ctx.stats.stat_primary_rays++;
        return color;
    }
    // an odd grid's centre sample is the pixel's one ray, kept or not
    const int centre = grid % 2 == 1 && kept.any() ? grid * grid / 2 : -1;
    // The unused tree must still be passed, or the next column would replay this pixel's tree.
    if (kept.any() && centre < 0)
        kept.skip();
    // every other sample traced in full, then their mean
    sample_mean mean;
    // The order fixes both the dither draws and the order of trees in the fold. For a grid of 3
    // the centre is 9 / 2 = 4, reached at sample_y 1 and sample_x 1; a centre of -1 matches no
    // sample.
    for (int sample_y = 0; sample_y < grid; ++sample_y)
        for (int sample_x = 0; sample_x < grid; ++sample_x)
            mean.add(sample_y * grid + sample_x == centre ? kept.take(ctx)
                                                          : trace_sample(ctx, column, row, sample_x, sample_y, grid, ray));
    return mean.pixel();
}

trace_color replay_pixel(fold_replayer& replayer, const ray_fold& fold, fold_cursor& at, int16_t& seed, int grid)
{
    if (grid == 1)
        return replayer.replay_ray(fold, at, seed);
    // the samples in the order they were traced, then their mean
    sample_mean mean;
    // The grid must be the one the pixel was traced with, since it alone tells how many trees to
    // consume; a wrong value would misplace the cursor and seed for the pixels after it.
    for (int sample = 0; sample < grid * grid; ++sample)
        mean.add(replayer.replay_ray(fold, at, seed));
    return mean.pixel();
}

} // namespace lumivex
