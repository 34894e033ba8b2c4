/*
 * Gives the scene and image settings their start-up values, which statements then overwrite. It
 * must run before the scene is read, since readers copy the defaults and extend the lists set
 * here. The view constants, anti-aliasing options and line number are left untouched.
 */
#include "scene/settings.h"

#include "base/numeric.h"

namespace lumivex {

void set_defaults(global_info& g)
{
    scene_info& s = g.scene;
    s.world = nullptr;
    s.observer = nullptr;
    s.sky = nullptr;
    // add_lamp links each new lamp to the old head, so this null becomes the list's end.
    s.lamps = nullptr;
    s.instances = nullptr;
    s.patterns = nullptr;
    g.image.file_name = nullptr;
    s.n_objects = 0;
    s.n_lamps = 0;
    s.horizon = {0, 0, 0};
    s.zenith = {0, 0, 0};
    g.image.foc_length = 50.0;
    s.medium_index = 1.0;
    s.defaults.amb = {25, 25, 25};
    s.defaults.diff = {255, 255, 255};
    s.defaults.mirror = {0, 0, 0};
    s.defaults.trans = {0, 0, 0};
    s.defaults.density = {0.01, 0.01, 0.01};
    s.defaults.sreflect = 10.0;
    s.defaults.index = 255.0;
    s.defaults.fuzz = 0;
    s.defaults.reflect = 0;
    s.defaults.dither = 3;
    s.shadows = true;
    g.image.x_res = 640;
    g.image.y_res = 400;
    // Must precede threshold_int, which is derived from it: 0.1 * 255 = 25.5, truncated to 25.
    s.threshold = 0.1;
    g.image.aspect = 0.6;
    // computed here only: THRESHOLD in the scene leaves the cut-off at 25
    s.threshold_int = static_cast<int16_t>(truncate_extended(static_cast<extended>(s.threshold) * 255.0L));
}

} // namespace lumivex
