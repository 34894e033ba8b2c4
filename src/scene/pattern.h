// The pattern record: one type for a pattern head, its shapes and polygon points.
#pragma once

#include "geometry/object.h"

#include <cstdint>

namespace lumivex {

enum pattern_kind : int16_t {
    pattern_head = 0,
    RECTANGLE = 1,
    CIRCLE = 2,
    POLYGON = 3,
};

// Head: x_size, y_size, name, shapes, next (the next pattern).
// RECTANGLE: start_x, start_y, end_x, end_y, attr.  CIRCLE: radius, attr.
// POLYGON: points, attr.  Polygon point: start_x, start_y, points (the next point).
// Every list is built newest first.
struct pattern {
    int16_t kind;
    double x_size;
    double y_size;
    double start_x;
    double start_y;
    double end_x;
    double end_y;
    double radius;
    surface_info attr;
    const char* name;
    pattern* shapes;
    pattern* next;
    pattern* points;
};

} // namespace lumivex
