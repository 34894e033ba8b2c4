// The global record: settings, defaults, the scene's lists, the view constants
// and the statistics of one run.  The scene reader writes it; after set-up the
// renderer only reads it (the tracing state lives in the trace context).
#pragma once

#include "base/statistics.h"
#include "geometry/object.h"

#include <cstdint>

namespace lumivex {

struct pattern;
struct scene_hierarchy;

struct global_info {
    surface_info defaults{};
    int16_t shadows = 0;
    int16_t lamps_on = 0;     // NO_LAMP clears it; nothing reads it
    int16_t x_res = 0;
    int16_t y_res = 0;
    int16_t half_x = 0;
    int16_t half_y = 0;
    double threshold = 0.0;
    double aspect = 0.0;
    int16_t threshold_int = 0;
    object* world = nullptr;
    object* observer = nullptr;
    object* sky = nullptr;
    object* lamps = nullptr;
    object* instances = nullptr;
    int16_t n_objects = 0;
    int16_t n_lamps = 0;
    statistics stats{};
    vector view_h{};
    vector view_v{};
    color_info horizon{};
    color_info zenith{};
    pattern* patterns = nullptr;
    double foc_length = 0.0;
    double x_scale = 0.0;
    double y_scale = 0.0;
    double medium_index = 0.0;
    const char* file_name = nullptr;
    int16_t targa_out = 0;
    int16_t line_no = 0;     // current input line; negative when no input is read
    const scene_hierarchy* hierarchy = nullptr;   // built before tracing, or null
    // anti-aliasing (-aa, -aathreshold): the side of each pixel's grid of
    // samples, and the edge threshold of the adaptive form (-1: every pixel)
    int16_t aa_grid = 1;
    int16_t aa_threshold = -1;
};

// The start-up values of every setting.
void set_defaults(global_info& g);

} // namespace lumivex
