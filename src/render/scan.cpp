#include "render/scan.h"

#include "render/observer.h"
#include "render/shading.h"
#include "render/trace_context.h"

#include <cstdio>
#include <vector>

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

} // namespace

statistics scan_image(const global_info& g, image_output& image, std::ostream& err)
{
    trace_context ctx(g);
    object ray = ctx.ray_template;
    // line buffers sized to the image width
    const std::size_t width = g.x_res > 0 ? static_cast<std::size_t>(g.x_res) : 0;
    std::vector<int32_t> red(width), green(width), blue(width);

    err << "Prepare to Wait Forever...\n" << "Processing Line:   0";
    err.flush();
    // int counters: an int16 one would wrap before reaching a height of 32767
    for (int row = 0; row < g.y_res; ++row) {
        report_progress(err, static_cast<int16_t>(row));
        for (int column = 0; column < g.x_res; ++column) {
            primary_ray(g, static_cast<int16_t>(column), static_cast<int16_t>(row), ray);
            trace_color colour;
            trace_ray(ctx, ray, colour, 1.0);
            ctx.stats.stat_primary_rays++;
            red[column] = colour.red;
            green[column] = colour.green;
            blue[column] = colour.blue;
        }
        image.write_line(static_cast<int16_t>(row), red.data(), green.data(), blue.data());
    }
    return ctx.stats;
}

} // namespace lumivex
