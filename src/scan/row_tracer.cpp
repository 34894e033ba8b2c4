#include "scan/row_tracer.h"

#include "trace/antialias.h"

namespace lumivex {

void trace_row(trace_context& ctx, int row, object& ray, row_buffers& out)
{
    const global_info& g = ctx.g;
    kept_trees kept(ctx.supersample, row);
    for (int column = 0; column < g.image.x_res; ++column) {
        // one primary ray, or a grid of samples where anti-aliasing asks
        const trace_color color = trace_pixel(ctx, column, row, ray, kept);
        out.red[column] = color.red;
        out.green[column] = color.green;
        out.blue[column] = color.blue;
    }
    ctx.stats.add(kept.taken_counts());
}

void trace_row_fold(trace_context& ctx, int row, object& ray, std::size_t bound, folded_row& out,
                    row_buffers* colors)
{
    const global_info& g = ctx.g;
    out.fold.clear();
    ctx.fold.start(out.fold, bound);
    // one tree per primary ray: a pixel's samples one after another
    kept_trees kept(ctx.supersample, row);
    for (int column = 0; column < g.image.x_res; ++column) {
        const trace_color color = trace_pixel(ctx, column, row, ray, kept);
        if (colors != nullptr) {
            colors->red[column] = color.red;
            colors->green[column] = color.green;
            colors->blue[column] = color.blue;
        }
    }
    ctx.fold.stop();
    ctx.stats.add(kept.taken_counts());
    // too large to keep: only the draws are left, for the rows below
    out.folded = !ctx.fold.overflowed();
    out.draws = ctx.fold.draws();
    if (!out.folded)
        out.fold.clear();
}

void replay_row(const ray_fold& fold, int16_t& seed, fold_replayer& replayer, const supersample_map* pixels, int row,
                row_buffers& out)
{
    fold_cursor at;
    for (std::size_t column = 0; column < out.red.size(); ++column) {
        const int grid = pixel_grid(pixels, static_cast<int>(column), row);
        const trace_color color = replay_pixel(replayer, fold, at, seed, grid);
        out.red[column] = color.red;
        out.green[column] = color.green;
        out.blue[column] = color.blue;
    }
}

int16_t advance_noise_seed(int16_t seed, int64_t draws)
{
    // each draw is x → 73·x + 97 modulo 65536; n draws compose to x → a·x + b,
    // found by squaring the step
    uint32_t a = 1, b = 0;
    uint32_t step_a = 73, step_b = 97;
    for (uint64_t n = static_cast<uint64_t>(draws); n != 0; n >>= 1) {
        if (n & 1) {
            a = (step_a * a) & 0xffffu;
            b = (step_a * b + step_b) & 0xffffu;
        }
        step_b = (step_a * step_b + step_b) & 0xffffu;
        step_a = (step_a * step_a) & 0xffffu;
    }
    const uint32_t x = static_cast<uint16_t>(seed);
    return static_cast<int16_t>(static_cast<uint16_t>((a * x + b) & 0xffffu));
}

} // namespace lumivex
