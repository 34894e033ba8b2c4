// The global record of one run, in the parts it holds: the scene the
// statements describe, the image asked for, the view constants computed from
// them before the scan, the anti-aliasing options and the input line number.
// The scene reader and the command line write it; after set-up the renderer
// only reads it (the tracing state lives in the trace context, the counts of
// the work done are the scan's result).
#pragma once

#include "geometry/object.h"

#include <cstdint>

namespace lumivex {

struct pattern;

// What the statements build: the lists of records, the sky, the default
// surface of new objects and the settings of the light.
struct scene_info {
    surface_info defaults{};
    bool shadows = false;     // NO_SHADOW clears it: no shadow searches toward lamps
    double threshold = 0.0;
    int16_t threshold_int = 0;
    double medium_index = 0.0;
    color_info horizon{};
    color_info zenith{};
    object* world = nullptr;
    object* observer = nullptr;
    object* sky = nullptr;
    object* lamps = nullptr;
    object* instances = nullptr;
    pattern* patterns = nullptr;
    int16_t n_objects = 0;
    int16_t n_lamps = 0;
};

// The picture asked for: the scene's settings, overridden by the command line.
struct image_settings {
    int16_t x_res = 0;
    int16_t y_res = 0;
    double aspect = 0.0;
    double foc_length = 0.0;
    const char* file_name = nullptr;
};

// Computed from the image settings and the observer before the scan.
struct view_constants {
    int16_t half_x = 0;
    int16_t half_y = 0;
    vector view_h{};
    vector view_v{};
    double x_scale = 0.0;
    double y_scale = 0.0;
};

// -aa and -aathreshold: the side of each pixel's grid of samples, and the
// edge threshold of the adaptive form (-1: every pixel).
struct antialias_options {
    int16_t grid = 1;
    int16_t threshold = -1;
};

struct global_info {
    scene_info scene;
    image_settings image;
    view_constants view;
    antialias_options aa;
    int16_t line_no = 0;     // current input line; negative when no input is read
};

// The start-up values of every setting.
void set_defaults(global_info& g);

} // namespace lumivex
