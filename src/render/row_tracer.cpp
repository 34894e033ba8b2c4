/*
 * Turns one image row into colours, either directly or in two steps: the first traces the rays and
 * records the row in a fold, the second makes the colours from that record and the seed.
 */
#include "render/row_tracer.h"

#include "render/observer.h"
#include "render/shading.h"

namespace lumivex {

void trace_row(trace_context& ctx, int row, object& ray, row_buffers& out)
{
    const global_info& g = ctx.g;
    for (int column = 0; column < g.x_res; ++column) {
        primary_ray(g, static_cast<int16_t>(column), static_cast<int16_t>(row), ray);
        trace_color color;
        trace_ray(ctx, ray, color, 1.0);
        ctx.stats.stat_primary_rays++;
        out.red[column] = color.red;
        out.green[column] = color.green;
        out.blue[column] = color.blue;
    }
}

bool trace_row_fold(trace_context& ctx, int row, object& ray, ray_fold& fold, std::size_t bound)
{
    const global_info& g = ctx.g;
    // Put back on overflow, so that tracing the row a second time does not count its rays twice.
    const statistics before = ctx.stats;
    fold.clear();
    ctx.fold.start(fold, bound);
    for (int column = 0; column < g.x_res; ++column) {
        primary_ray(g, static_cast<int16_t>(column), static_cast<int16_t>(row), ray);
        // Not read after the call: this pass leaves its result in the fold.
        trace_color color;
        trace_ray(ctx, ray, color, 1.0);
        ctx.stats.stat_primary_rays++;
        // too large to keep: the row is counted when it is traced again
        if (ctx.fold.overflowed()) {
            ctx.fold.stop();
            ctx.stats = before;
            fold.clear();
            return false;
        }
    }
    ctx.fold.stop();
    return true;
}

void replay_row(const ray_fold& fold, int16_t& seed, fold_replayer& replayer, row_buffers& out)
{
    fold_cursor at;
    // The width comes from out, so it must equal the x_res the row was folded with.
    for (std::size_t column = 0; column < out.red.size(); ++column) {
        const trace_color color = replayer.replay_ray(fold, at, seed);
        out.red[column] = color.red;
        out.green[column] = color.green;
        out.blue[column] = color.blue;
    }
}

} // namespace lumivex
