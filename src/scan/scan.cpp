#include "scan/scan.h"

#include "scan/adaptive_pass.h"
#include "scan/progress.h"
#include "scan/row_tracer.h"
#include "scan/row_workers.h"
#include "trace/antialias.h"
#include "trace/trace_context.h"

#include <algorithm>

namespace lumivex {

namespace {

std::size_t image_width(const global_info& g) { return g.image.x_res > 0 ? static_cast<std::size_t>(g.image.x_res) : 0; }

// One thread, row after row; int counters, since an int16 one would wrap
// before reaching a height of 32767.
statistics scan_in_order(const global_info& g, const scene_hierarchy* hierarchy, image_output& image,
                         progress_display& progress, const supersample_map& pixels, const scan_start& from,
                         const statistics& counted_before)
{
    trace_context ctx(g);
    ctx.hierarchy = hierarchy;
    ctx.supersample = &pixels;
    ctx.noise_seed = from.seed;
    object ray = ctx.ray_template;
    row_buffers row_colors(image_width(g));
    for (int row = from.first_row; row < g.image.y_res; ++row) {
        progress.row(static_cast<int16_t>(row));
        trace_row(ctx, row, ray, row_colors);
        image.write_line(static_cast<int16_t>(row), row_colors.red.data(), row_colors.green.data(),
                         row_colors.blue.data());
        if (from.listener != nullptr) {
            statistics counted = counted_before;
            counted.add(ctx.stats);
            from.listener->row_written(row, row_colors, ctx.noise_seed, counted);
        }
    }
    return ctx.stats;
}

// Rows traced and colored by the workers (see worker_pool.h), written here
// in order.
statistics scan_in_parallel(const global_info& g, const scene_hierarchy* hierarchy, image_output& image,
                            progress_display& progress, thread_pool& pool, const row_memory& memory,
                            const supersample_map& pixels, const scan_start& from, const statistics& counted_before)
{
    // every thread's context is sized from one walk of the world
    row_workers workers(g, hierarchy, pool, box_nesting_depth(g.scene.world), memory, &pixels, from.first_row,
                        from.seed);
    statistics counted = counted_before;
    for (int row = from.first_row; row < g.image.y_res; ++row) {
        const row_buffers* colors = workers.wait_for(row);
        progress.row(static_cast<int16_t>(row));
        if (colors == nullptr)
            workers.raise_fault();
        image.write_line(static_cast<int16_t>(row), colors->red.data(), colors->green.data(), colors->blue.data());
        if (from.listener != nullptr) {
            const row_workers::row_summary done = workers.summary(row);
            counted.add(done.counted);
            from.listener->row_written(row, *colors, done.next_seed, counted);
        }
        workers.release(row);
    }
    return workers.finish();
}

} // namespace

unsigned scan_threads(const image_settings& image, unsigned threads)
{
    if (threads <= 1 || image.y_res < 2)
        return 1;
    return std::min<unsigned>(threads, static_cast<unsigned>(image.y_res));
}

statistics scan_image(const global_info& g, const scene_hierarchy* hierarchy, image_output& image, std::ostream& err,
                      thread_pool& pool, unsigned threads, progress_style style, const row_memory& memory,
                      const scan_start& from)
{
    const unsigned used = scan_threads(g.image, threads);
    progress_display progress(err, style, g.image.x_res, g.image.y_res, used);
    progress.start();
    statistics stats{};
    // the adaptive form first decides which pixels get a grid of samples
    const auto scan = [&](bool in_order) {
        supersample_map pixels(g);
        pixels.keep_one_ray_trees(memory.one_ray_trees, from.first_row, g.image.y_res);
        const std::size_t nesting_depth = pixels.adaptive() ? box_nesting_depth(g.scene.world) : 0;
        stats = decide_supersampling(g, hierarchy, pool, used, nesting_depth, pixels);
        // a render continued counted the picture when it began
        if (!from.count_adaptive_pass)
            stats = {};
        stats.add(in_order ? scan_in_order(g, hierarchy, image, progress, pixels, from, stats)
                           : scan_in_parallel(g, hierarchy, image, progress, pool, memory, pixels, from, stats));
    };
    // one thread traces on a thread of the pool, with the stack it needs; with
    // several, this thread writes the rows that the pool's threads trace
    if (used == 1 || pool.size() == 0)
        pool.hold_thread_for([&] { scan(true); });
    else
        scan(false);
    progress.finish();
    return stats;
}

} // namespace lumivex
