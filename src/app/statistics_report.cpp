/*
 * Formats scene counts, work counters and image settings into a fixed-layout text report. Each
 * number is turned into text by snprintf in a local buffer, so printf conversions set the column
 * widths, and the result then goes to the stream. The 64-bit counters share one helper; the ints
 * and the aspect ratio are formatted in place.
 */
#include "app/statistics_report.h"

#include "scene/settings.h"

#include <cinttypes>
#include <cstdio>

namespace lumivex {

namespace {

void print_line(std::ostream& out, const char* format, int64_t value)
{
    char text[128];
    // n is the full formatted length, and write trusts it, so a label plus at most 20 characters
    // of number must stay below 128.
    const int n = std::snprintf(text, sizeof text, format, value);
    out.write(text, n);
}

} // namespace

void print_statistics(std::ostream& out, const global_info& g, const statistics& s)
{
    // room for the widest "%-8.4f" of a double: 309 digits before the point
    char text[512];
    out << "World Statistics:\n";
    std::snprintf(text, sizeof text, "  Objects:      %4d\n", g.scene.n_objects);
    out << text;
    std::snprintf(text, sizeof text, "  Lamps:        %4d\n", g.scene.n_lamps);
    out << text;
    print_line(out, "  Intersect tests         : %-8" PRId64 "\n", s.stat_intersect_tests);
    print_line(out, "  Total Intersections     : %-8" PRId64 "\n", s.stat_object_hits + s.stat_bbox_hits);
    print_line(out, "     Object intersections : %-8" PRId64 "\n", s.stat_object_hits);
    print_line(out, "     Bbox   intersections : %-8" PRId64 "\n", s.stat_bbox_hits);
    // Totals are summed here, not stored: 100 primary, 250 lamp and 40 secondary rays print 390.
    print_line(out, "  Rays traced             : %-8" PRId64 "\n",
               s.stat_primary_rays + s.stat_lamp_rays + s.stat_secondary_rays);
    print_line(out, "     Primary              : %-8" PRId64 "\n", s.stat_primary_rays);
    print_line(out, "     To lamps             : %-8" PRId64 "\n", s.stat_lamp_rays);
    print_line(out, "     Refl. or Trans.      : %-8" PRId64 "\n", s.stat_secondary_rays);
    print_line(out, "  Pattern match checks    : %-8" PRId64 "\n", s.stat_pattern_checks);
    out << "  Image statistics\n";
    std::snprintf(text, sizeof text, "     X Resolution         : %-8d\n", g.image.x_res);
    out << text;
    std::snprintf(text, sizeof text, "     Y Resolution         : %-8d\n", g.image.y_res);
    out << text;
    std::snprintf(text, sizeof text, "     Aspect Ratio         : %-8.4f\n", g.image.aspect);
    out << text;
    // A null name prints as empty, since streaming a null char pointer is undefined.
    out << "\n  Data sent to: " << (g.image.file_name != nullptr ? g.image.file_name : "") << "\n\n";
}

} // namespace lumivex
