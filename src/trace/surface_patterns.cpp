#include "trace/surface_patterns.h"

#include "base/numeric.h"
#include "base/report.h"

#include <cstdint>
#include <limits>

namespace lumivex {

namespace {

bool trap_shape(double, double, const pattern&) { fatal_error(error::unsupported_operation); }

void copy_attributes(surface_info* out, const surface_info& attr)
{
    if (out != nullptr)
        *out = attr;
}

} // namespace

const shape_test shape_ops[4] = {trap_shape, rectangle_test, circle_test, polygon_test};

double tile_coordinate(double x, double size)
{
    // the tile index, truncated toward zero from the extended quotient, then
    // lowered by one for a negative coordinate; it saturates instead of
    // wrapping, and its decrement cannot pass the lowest value
    int64_t i = truncate_extended(static_cast<extended>(x) / size);
    if (x < 0 && i > std::numeric_limits<int64_t>::min())
        i = i - 1;
    return x - size * static_cast<double>(i);
}

bool pattern_match(trace_context& ctx, const object& o, const pattern* p, const vector& point,
                      surface_info* out, double xmult, double ymult)
{
    if (p == nullptr) {
        copy_attributes(out, o.attr);
        return false;
    }
    if (p->kind != pattern_head)
        fatal_error(error::pattern_not_head);
    if (xmult == 0.0)
        fatal_error(error::pattern_multiplier_is_zero);
    if (ymult == 0.0)
        fatal_error(error::pattern_multiplier_is_zero);
    // a tile of width or height 0 would divide by zero below
    if (p->x_size == 0.0 || p->y_size == 0.0)
        fatal_error(error::pattern_tile_empty);

    // the point's surface coordinates, in pattern units
    double u = 0.0;
    double v = 0.0;
    type_ops[o.type].surface_pos(o, point, u, v, false);
    const double x = u / xmult;
    const double y = v / ymult;
    // fold the point into one tile
    const double tile_x = tile_coordinate(x, p->x_size);
    const double tile_y = tile_coordinate(y, p->y_size);

    // the first shape in the list that holds the point: where shapes overlap,
    // the one given last in the PATTERN statement
    for (const pattern* s = p->shapes; s != nullptr; s = s->next) {
        ctx.stats.stat_pattern_checks++;
        if (shape_ops[s->kind](tile_x, tile_y, *s)) {
            copy_attributes(out, s->attr);
            return true;
        }
    }
    copy_attributes(out, o.attr);
    return false;
}

bool rectangle_test(double x, double y, const pattern& shape)
{
    if (shape.kind != RECTANGLE)
        fatal_error(error::rectangle_not_rectangle);
    // strict on all four sides; a start beyond its end holds nothing
    return shape.start_x < x && x < shape.end_x && shape.start_y < y && y < shape.end_y;
}

bool circle_test(double x, double y, const pattern& shape)
{
    if (shape.kind != CIRCLE)
        fatal_error(error::circle_not_circle);
    // centred at (radius, radius), so the circle touches the tile's lines x = 0
    // and y = 0; its boundary belongs to it
    const double r = shape.radius;
    return (x - r) * (x - r) + (y - r) * (y - r) <= r * r;
}

bool polygon_test(double x, double y, const pattern& shape)
{
    if (shape.kind != POLYGON)
        fatal_error(error::polygon_not_polygon);
    if (shape.points == nullptr)
        fatal_error(error::polygon_without_points);
    // The outline stays open: its edges join consecutive points only, and no
    // edge joins the last point to the first, so a closed shape repeats its
    // first point at the end.  Stored scenes are drawn with this rule and
    // their pictures depend on it, so it is kept.
    int64_t crossings = 0;
    for (const pattern* q = shape.points; q->points != nullptr; q = q->points) {
        const pattern* r = q->points;
        if (edge_crosses(x, y, q->start_x, q->start_y, r->start_x, r->start_y))
            crossings = crossings + 1;
    }
    return crossings % 2 != 0;
}

bool edge_crosses(double px, double py, double x1, double y1, double x2, double y2)
{
    // the edge's ends relative to the test point
    x1 = x1 - px;
    x2 = x2 - px;
    y1 = y1 - py;
    y2 = y2 - py;
    // wholly above, wholly below, or wholly left of the point: no crossing
    if (y1 > 0 && y2 > 0)
        return false;
    if (y1 < 0 && y2 < 0)
        return false;
    if (x1 < 0 && x2 < 0)
        return false;
    // an edge lying on the line (both ends at 0) counts only when it ends at
    // the point from the left; one wholly left of it was dropped above
    if (y1 == y2)
        return x1 <= 0 && x2 <= 0;
    // Where the edge meets the line.  An edge that touches the line with one
    // end counts when that end lies right of the point, so both edges meeting
    // at such a vertex count, even where the outline passes through the line
    // there and the point is really inside.  Kept as it is: stored scenes and
    // their pictures rely on it.
    const double xc = x1 + (x2 - x1) * (-y1 / (y2 - y1));
    return xc > 0;
}

} // namespace lumivex
