#include "render/scan.h"

#include "render/row_tracer.h"
#include "render/trace_context.h"
#include "render/worker_pool.h"

#include <algorithm>
#include <cstdio>

namespace lumivex {

namespace {

// Three backspaces and the row number in three places: exactly six bytes, so
// a four-digit row number loses its last digit.
void report_progress(std::ostream& err, int16_t row)
{
    char text[32];
    std::snprintf(text, sizeof text, "\b\b\b%3d", row);
    err.write(text, 6);
    err.flush();
}

std::size_t image_width(const global_info& g) { return g.x_res > 0 ? static_cast<std::size_t>(g.x_res) : 0; }

// One thread, row after row; int counters, since an int16 one would wrap
// before reaching a height of 32767.
statistics scan_in_order(const global_info& g, image_output& image, std::ostream& err)
{
    trace_context ctx(g);
    object ray = ctx.ray_template;
    row_buffers row_colors(image_width(g));
    for (int row = 0; row < g.y_res; ++row) {
        report_progress(err, static_cast<int16_t>(row));
        trace_row(ctx, row, ray, row_colors);
        image.write_line(static_cast<int16_t>(row), row_colors.red.data(), row_colors.green.data(),
                         row_colors.blue.data());
    }
    return ctx.stats;
}

// Rows traced and coloured by the workers (see worker_pool.h), written here
// in order.
statistics scan_in_parallel(const global_info& g, image_output& image, std::ostream& err, unsigned threads,
                            std::size_t fold_bound)
{
    // every thread's context is sized from one walk of the world
    row_workers workers(g, threads, box_nesting_depth(g.world), fold_bound);
    if (workers.size() == 0)
        return scan_in_order(g, image, err);
    for (int row = 0; row < g.y_res; ++row) {
        const row_buffers* colors = workers.wait_for(row);
        report_progress(err, static_cast<int16_t>(row));
        if (colors == nullptr)
            workers.raise_fault();
        image.write_line(static_cast<int16_t>(row), colors->red.data(), colors->green.data(), colors->blue.data());
        workers.release(row);
    }
    return workers.finish();
}

} // namespace

statistics scan_image(const global_info& g, image_output& image, std::ostream& err, unsigned threads,
                      std::size_t fold_bound)
{
    err << "Prepare to Wait Forever...\n" << "Processing Line:   0";
    err.flush();
    if (threads <= 1 || g.y_res < 2)
        return scan_in_order(g, image, err);
    return scan_in_parallel(g, image, err, std::min<unsigned>(threads, static_cast<unsigned>(g.y_res)), fold_bound);
}

} // namespace lumivex
