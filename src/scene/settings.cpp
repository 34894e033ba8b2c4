#include "scene/settings.h"

#include "base/numeric.h"

namespace lumivex {

void set_defaults(global_info& g)
{
    g.world = nullptr;
    g.observer = nullptr;
    g.sky = nullptr;
    g.lamps = nullptr;
    g.instances = nullptr;
    g.patterns = nullptr;
    g.file_name = nullptr;
    g.n_objects = 0;
    g.n_lamps = 0;
    g.stats = statistics{};
    g.horizon = {0, 0, 0};
    g.zenith = {0, 0, 0};
    g.foc_length = 50.0;
    g.medium_index = 1.0;
    g.defaults.amb = {25, 25, 25};
    g.defaults.diff = {255, 255, 255};
    g.defaults.mirror = {0, 0, 0};
    g.defaults.trans = {0, 0, 0};
    g.defaults.density = {0.01, 0.01, 0.01};
    g.defaults.sreflect = 10.0;
    g.defaults.index = 255.0;
    g.defaults.fuzz = 0;
    g.defaults.reflect = 0;
    g.defaults.dither = 3;
    g.shadows = 1;
    g.lamps_on = 1;
    g.x_res = 640;
    g.y_res = 400;
    g.threshold = 0.1;
    g.aspect = 0.6;
    // computed here only: THRESHOLD in the scene leaves the cut-off at 25
    g.threshold_int = static_cast<int16_t>(truncate_extended(static_cast<extended>(g.threshold) * 255.0L));
}

} // namespace lumivex
