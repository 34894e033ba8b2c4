// The start-up values of every setting, before any statement or option.
#include "driver/settings.h"

#include <gtest/gtest.h>

namespace lumivex {
namespace {

TEST(StartUp, every_setting_has_its_start_up_value)
{
    global_info g;
    g.threshold_int = -1;
    g.medium_index = -1;
    set_defaults(g);
    const surface_info& d = g.defaults;
    const struct {
        const char* what;
        double value;
        double expected;
    } cases[] = {
        // a colour by the sum of its components: any one of them changed shows
        {"AMB", d.amb.red + d.amb.green + d.amb.blue, 3 * 25},
        {"DIFF", d.diff.red + d.diff.green + d.diff.blue, 3 * 255},
        {"MIRROR", d.mirror.red + d.mirror.green + d.mirror.blue, 0},
        {"TRANS", d.trans.red + d.trans.green + d.trans.blue, 0},
        {"DENSITY x", d.density.x, 0.01},
        {"DENSITY y", d.density.y, 0.01},
        {"DENSITY z", d.density.z, 0.01},
        {"SREFLECT", d.sreflect, 10},
        {"INDEX", d.index, 255},
        {"FUZZ", d.fuzz, 0},
        {"REFLECT", d.reflect, 0},
        {"DITHER", d.dither, 3},
        {"shadows", g.shadows, 1},
        {"lamps", g.lamps_on, 1},
        {"X_RES", g.x_res, 640},
        {"Y_RES", g.y_res, 400},
        {"THRESHOLD", g.threshold, 0.1},
        {"the colour cut-off", g.threshold_int, 25},
        {"ASPECT", g.aspect, 0.6},
        {"FOC_LENGTH", g.foc_length, 50},
        {"the medium's index", g.medium_index, 1},
        {"ZENITH", g.zenith.red + g.zenith.green + g.zenith.blue, 0},
        {"HORIZ", g.horizon.red + g.horizon.green + g.horizon.blue, 0},
        {"objects", g.n_objects, 0},
        {"lamps counted", g.n_lamps, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_EQ(g.world, nullptr);
    EXPECT_EQ(g.observer, nullptr);
    EXPECT_EQ(g.sky, nullptr);
    EXPECT_EQ(g.lamps, nullptr);
    EXPECT_EQ(g.instances, nullptr);
    EXPECT_EQ(g.patterns, nullptr);
    EXPECT_EQ(g.file_name, nullptr);
}

} // namespace
} // namespace lumivex
