// The start-up values of every setting, before any statement or option.
#include "scene/settings.h"

#include <gtest/gtest.h>

namespace lumivex {
namespace {

// Every setting as a real number, so that one table holds them all; a colour
// by the sum of its components, which shows any one of them changed.
double real(double value) { return value; }
double sum(const color_info& c) { return c.red + c.green + c.blue; }

TEST(StartUp, every_setting_has_its_start_up_value)
{
    global_info g;
    g.scene.threshold_int = -1;
    g.scene.medium_index = -1;
    set_defaults(g);
    const surface_info& d = g.scene.defaults;
    const struct {
        const char* what;
        double value;
        double expected;
    } cases[] = {
        {"AMB", sum(d.amb), 3 * 25},
        {"DIFF", sum(d.diff), 3 * 255},
        {"MIRROR", sum(d.mirror), 0},
        {"TRANS", sum(d.trans), 0},
        {"DENSITY x", d.density.x, 0.01},
        {"DENSITY y", d.density.y, 0.01},
        {"DENSITY z", d.density.z, 0.01},
        {"SREFLECT", d.sreflect, 10},
        {"INDEX", d.index, 255},
        {"FUZZ", real(d.fuzz), 0},
        {"REFLECT", real(d.reflect), 0},
        {"DITHER", real(d.dither), 3},
        {"shadows", real(g.scene.shadows), 1},
        {"X_RES", real(g.image.x_res), 640},
        {"Y_RES", real(g.image.y_res), 400},
        {"THRESHOLD", g.scene.threshold, 0.1},
        {"the colour cut-off", real(g.scene.threshold_int), 25},
        {"ASPECT", g.image.aspect, 0.6},
        {"FOC_LENGTH", g.image.foc_length, 50},
        {"the medium's index", g.scene.medium_index, 1},
        {"ZENITH", sum(g.scene.zenith), 0},
        {"HORIZ", sum(g.scene.horizon), 0},
        {"objects", real(g.scene.n_objects), 0},
        {"lamps counted", real(g.scene.n_lamps), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_EQ(g.scene.world, nullptr);
    EXPECT_EQ(g.scene.observer, nullptr);
    EXPECT_EQ(g.scene.sky, nullptr);
    EXPECT_EQ(g.scene.lamps, nullptr);
    EXPECT_EQ(g.scene.instances, nullptr);
    EXPECT_EQ(g.scene.patterns, nullptr);
    EXPECT_EQ(g.image.file_name, nullptr);
}

} // namespace
} // namespace lumivex
