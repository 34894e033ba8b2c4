#include "scan/scan.h"

#include "scan/adaptive_pass.h"
#include "scan/progress.h"
#include "scan/row_tracer.h"
#include "scan/worker_pool.h"
#include "scan/worker_threads.h"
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
                            progress_display& progress, unsigned threads, std::size_t fold_bound,
                            const supersample_map& pixels, const scan_start& from, const statistics& counted_before)
{
    // every thread's context is sized from one walk of the world
    row_workers workers(g, hierarchy, threads, box_nesting_depth(g.scene.world), fold_bound, &pixels, from.first_row,
                        from.seed);
    // not one thread could be started: the rows are traced in order instead
    if (workers.size() == 0)
        return scan_in_order(g, hierarchy, image, progress, pixels, from, counted_before);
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

statistics scan_image(const global_info& g, const scene_hierarchy* hierarchy, image_output& image, std::ostream& err, unsigned threads,
                      progress_style style, std::size_t fold_bound, const scan_start& from)
{
    const bool in_order = threads <= 1 || g.image.y_res < 2;
    const unsigned used = in_order ? 1 : std::min<unsigned>(threads, static_cast<unsigned>(g.image.y_res));
    progress_display progress(err, style, g.image.x_res, g.image.y_res, used);
    progress.start();
    // even one thread traces on a thread of its own, with the stack it needs
    statistics stats{};
    run_with_worker_stack([&] {
        // the adaptive form first decides which pixels get a grid of samples
        supersample_map pixels(g);
        const std::size_t nesting_depth = pixels.adaptive() ? box_nesting_depth(g.scene.world) : 0;
        stats = decide_supersampling(g, hierarchy, used, nesting_depth, pixels);
        // a render continued counted the picture when it began
        if (!from.count_adaptive_pass)
            stats = {};
        stats.add(in_order ? scan_in_order(g, hierarchy, image, progress, pixels, from, stats)
                           : scan_in_parallel(g, hierarchy, image, progress, used, fold_bound, pixels, from, stats));
    });
    progress.finish();
    return stats;
}

} // namespace lumivex
