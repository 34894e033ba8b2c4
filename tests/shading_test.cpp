#include "base/report.h"
#include "geometry/quadratic.h"
#include "object_builders.h"
#include "trace/shading.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>

namespace lumivex {
namespace {

using testing::object_store;

// A scene without dither, so that colours are exact.
struct quiet_scene : object_store {
    quiet_scene()
    {
        g.scene.defaults.dither = 0;
        g.scene.defaults.amb = {0, 0, 0};
    }
    trace_color trace(vector origin, vector direction, double weight = 1.0)
    {
        trace_context ctx(g);
        trace_color c{-1, -1, -1};
        trace_ray(ctx, ray(origin, direction), c, weight);
        last_stats = ctx.stats;
        return c;
    }
    object& sky_of(color_info zenith, color_info horizon)
    {
        object& sky = fresh(SKY);
        sky.attr.dither = 0;
        g.scene.sky = &sky;
        g.scene.zenith = zenith;
        g.scene.horizon = horizon;
        return sky;
    }
    // The world's one object: a black, fully clear unit sphere at the origin.
    object& glass(double index, vector density)
    {
        object& ball = sphere({0, 0, 0}, 1);
        ball.attr.diff = {0, 0, 0};
        ball.attr.trans = {255, 255, 255};
        ball.attr.index = index;
        ball.attr.density = density;
        g.scene.world = &ball;
        return ball;
    }
    statistics last_stats;
};

void expect_color(const trace_color& c, int32_t r, int32_t g, int32_t b, const char* what = "")
{
    EXPECT_EQ(c.red, r) << what;
    EXPECT_EQ(c.green, g) << what;
    EXPECT_EQ(c.blue, b) << what;
}

TEST(SkyColor, black_without_a_sky_and_blended_by_elevation_with_one)
{
    quiet_scene s;
    expect_color(s.trace({0, 0, 0}, {1, 0, 0}), 0, 0, 0, "no sky");
    s.sky_of({0, 0, 255}, {255, 255, 255});
    expect_color(s.trace({0, 0, 0}, {1, 0, 0}), 255, 255, 255, "horizontal");
    expect_color(s.trace({0, 0, 0}, {0, -2, 0}), 0, 0, 255, "straight down");
    expect_color(s.trace({0, 0, 0}, {1, 1, 0}), 127, 127, 255, "half way");
}

TEST(ShadeAmbient, is_amb_times_diff_over_255)
{
    struct {
        color_info amb, diff;
        int32_t expected;
    } cases[] = {
        {{25, 25, 25}, {255, 255, 255}, 25},
        {{255, 255, 255}, {255, 255, 255}, 255},
        {{127, 127, 127}, {255, 255, 255}, 127},
        {{127, 127, 127}, {127, 127, 127}, 63},
    };
    for (const auto& c : cases) {
        surface_info a{};
        a.amb = c.amb;
        a.diff = c.diff;
        trace_color color{0, 0, 0};
        shade_ambient(color, a);
        expect_color(color, c.expected, c.expected, c.expected);
    }
}

TEST(ShadeLamps, a_lamp_at_its_dist_straight_onto_white_gives_its_full_color)
{
    quiet_scene s;
    s.g.scene.world = &s.sphere({0, 0, 0}, 1);
    object& lamp = s.lamp({0, 0, -5}, 4);
    s.g.scene.lamps = &lamp;
    // the hit point (0, 0, −1) is 4 from the lamp, facing it
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 255, 255, 255);
    EXPECT_EQ(s.last_stats.stat_lamp_rays, 1);
    lamp.attr.amb = {127, 0, 255};
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 127, 0, 255);
}

TEST(ShadeLamps, shadows_block_and_no_shadow_skips_the_search)
{
    quiet_scene s;
    object& ball = s.sphere({0, 0, 0}, 1);
    object& shade = s.sphere({0, 0, -3}, 0.5);
    s.g.scene.world = object_store::link({&ball, &shade});
    s.g.scene.lamps = &s.lamp({0, 0, -5}, 4);
    expect_color(s.trace({0, 1, -2}, {0, -1, 1}), 0, 0, 0, "blocked");
    EXPECT_EQ(s.last_stats.stat_lamp_rays, 1);
    // unblocked, the hit point (0, 0, −1) faces the lamp 4 away: DIST 4 gives full white
    s.g.scene.shadows = 0;
    expect_color(s.trace({0, 1, -2}, {0, -1, 1}), 255, 255, 255, "lit");
    EXPECT_EQ(s.last_stats.stat_lamp_rays, 0);
}

TEST(ShadeLamps, highlight_needs_reflect)
{
    quiet_scene s;
    object& ball = s.sphere({0, 0, 0}, 1);
    ball.attr.diff = {0, 0, 0};
    s.g.scene.world = &ball;
    s.g.scene.lamps = &s.lamp({0, 0, -5}, 4);
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 0, 0, 0, "no REFLECT");
    ball.attr.reflect = 255;
    ball.attr.sreflect = 10;
    // the mirrored light runs straight back along the ray: c = 2 for a direction of length 2
    const trace_color c = s.trace({0, 0, -3}, {0, 0, 2});
    EXPECT_EQ(c.red, 255);
    // SREFLECT 0 makes every c above 0.001 count in full: c = 0 still gives none
    ball.attr.sreflect = 0;
    s.g.scene.lamps = &s.lamp({5, 0, -1}, 5);
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 0, 0, 0, "light mirrored across the ray");
    // the faintest strength, 1 of 255, at 2.5 times the distance: 255 · 2.5 / 255
    ball.attr.reflect = 1;
    s.g.scene.lamps = &s.lamp({0, 0, -5}, 10);
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 2, 2, 2, "strength 1");
}

TEST(ScaleToRange, keeps_the_hue_and_makes_the_largest_exactly_255)
{
    trace_color c{510, 255, 0};
    scale_to_range(c);
    expect_color(c, 255, 127, 0);
    trace_color odd{1000, -40, 999};
    scale_to_range(odd);
    expect_color(odd, 255, -10, 254);
    trace_color dim{200, -5, 3};
    scale_to_range(dim);
    expect_color(dim, 200, -5, 3);
}

TEST(ShadeMirror, reflects_above_the_cutoff_and_counts_rays_stopped_by_the_threshold)
{
    quiet_scene s;
    s.sky_of({0, 0, 0}, {200, 200, 200});
    object& ball = s.sphere({0, 0, 0}, 1);
    ball.attr.diff = {0, 0, 0};
    s.g.scene.world = &ball;
    // straight back toward the horizon: half of the sky's 200
    ball.attr.mirror = {127, 127, 127};
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 99, 99, 99);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, 1);
    // 22 is below the cutoff of 25: nothing is reflected or traced
    ball.attr.mirror = {22, 22, 22};
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 0, 0, 0);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, 0);
    // one component exactly at the cutoff is reflected; at weight 25/255,
    // below the threshold of 0.1, its ray is counted and comes back black
    ball.attr.mirror = {25, 0, 0};
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 0, 0, 0);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, 1);
    // a weight threshold above 127/255 stops the ray, which still counts
    ball.attr.mirror = {127, 127, 127};
    s.g.scene.threshold = 0.6;
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 0, 0, 0);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, 1);
}

TEST(ShadeMirror, facing_mirrors_stop_at_the_depth_bound)
{
    quiet_scene s;
    object& ball = s.sphere({0, 0, 0}, 1);
    ball.attr.diff = {0, 0, 0};
    ball.attr.mirror = {255, 255, 255};
    s.g.scene.world = &ball;
    expect_color(s.trace({0, 0, 0}, {0, 0, 1}), 0, 0, 0);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, max_trace_depth + 1);
}

TEST(TraceRay, a_tangent_hit_keeps_its_normal)
{
    quiet_scene s;
    // the cylinder x² + z² = 1, met by a ray tangent at (0, 0, 1), where the
    // normal (0, 0, 1) is perpendicular to the ray; the lamp 4 out along it
    object& tube = s.fresh(QUADRATIC);
    tube.vect1 = {0, 1, 0};
    tube.vect2 = {1, 0, 1};
    tube.cterm = 1;
    tube.lower = {-10, -10, -10};
    tube.upper = {10, 10, 10};
    quadratic_prepare(tube);
    s.g.scene.world = &tube;
    s.g.scene.lamps = &s.lamp({0, 0, 5}, 4);
    expect_color(s.trace({-5, 0, 1}, {1, 0, 0}), 255, 255, 255);
    EXPECT_EQ(s.last_stats.stat_object_hits, 1);
}

TEST(TraceRay, the_ray_budget_is_per_pixel_and_stops_rays_that_branch_without_end)
{
    quiet_scene s;
    object& ball = s.sphere({0, 0, 0}, 1);
    ball.attr.diff = {0, 0, 0};
    ball.attr.mirror = {255, 255, 255};
    s.g.scene.world = &ball;
    // pixel after pixel of the deepest chain: together far more rays than the
    // budget of one pixel, each pixel well within it
    trace_context ctx(s.g);
    const int pixels = static_cast<int>(max_pixel_rays / (max_trace_depth + 1)) + 10;
    for (int pixel = 0; pixel < pixels; ++pixel) {
        trace_color c;
        trace_ray(ctx, s.ray({0, 0, 0}, {0, 0, 1}), c, 1.0);
    }
    EXPECT_EQ(ctx.stats.stat_secondary_rays, int64_t{pixels} * (max_trace_depth + 1));

    // a perfect mirror that is also perfectly clear, inside another: every
    // ray splits in two and both halves come back, level after level
    object& outer = s.sphere({0, 0, 0}, 100);
    outer.attr.mirror = {255, 255, 255};
    for (object* o : {&ball, &outer}) {
        o->attr.trans = {255, 255, 255};
        o->attr.index = 1.0;
    }
    s.g.scene.world = object_store::link({&ball, &outer});
    trace_context branching(s.g);
    const object ray = s.ray({0, 0, -50}, {0, 0.001, 1});
    trace_color c;
    const fatal_stop stop = testing::fatal_of([&] { trace_ray(branching, ray, c, 1.0); });
    EXPECT_EQ(stop.location, 613);
    EXPECT_EQ(stop.kind, illegal_parameter);
    EXPECT_EQ(branching.pixel_rays, max_pixel_rays + 1);
}

TEST(ShadeTransmission, light_passes_a_clear_sphere_and_loses_density_times_path)
{
    quiet_scene s;
    s.sky_of({0, 0, 0}, {200, 100, 50});
    object& glass = s.glass(1.0, {0.1, 0.2, 0.0});
    // through 2 units of glass: red loses 0.1 × 2 × 200 = 40, green 0.2 × 2 × 100
    expect_color(s.trace({0, 0, -5}, {0, 0, 1}), 160, 60, 50);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, 2);

    glass.attr.index = 0.0;
    const fatal_stop stop = testing::fatal_of([&] { s.trace({0, 0, -5}, {0, 0, 1}); });
    EXPECT_EQ(stop.location, 603);
    EXPECT_EQ(stop.kind, index_of_refraction_zero);
}

TEST(ShadeMirror, a_mirror_ray_inside_a_clear_sphere_stays_inside)
{
    quiet_scene s;
    s.sky_of({0, 0, 0}, {50, 50, 50});
    s.glass(1.0, {0.1, 0.0, 0.0}).attr.mirror = {128, 128, 128};
    // Along the axis the light bounces between the near side N and the far
    // side F, halving at each mirror, until the weight falls below 0.1.  Each
    // exit through F crosses 2 units of glass: red 50 loses 10.  Red, from the
    // deepest ray up: N 50; F 40 + 128·50/255 = 65; N 50 + 128·65/255 = 82;
    // F 40 + 128·82/255 = 81; the eye gets 81 + 128·50/255 = 106.  A mirror
    // ray that forgot it is inside would take its second exit through F for
    // an entry, lose nothing there and give red 108.
    expect_color(s.trace({0, 0, -5}, {0, 0, 1}), 106, 118, 118);
    EXPECT_EQ(s.last_stats.stat_secondary_rays, 10);
}

TEST(ShadeTransmission, a_huge_density_loss_saturates_instead_of_overflowing)
{
    quiet_scene s;
    // a negative loss of red adds light beyond any limit; blue loses everything
    object& glass = s.glass(1.0, {-1e300, 0.0, 1e300});
    glass.attr.amb = {255, 255, 255};
    glass.attr.diff = {255, 255, 255};
    // the far side keeps (saturated, 255, 0), scaled to (255, 0, 0); the near
    // side adds it to its own 255s: (510, 255, 255) scaled
    expect_color(s.trace({0, 0, -3}, {0, 0, 1}), 255, 127, 127);
}

TEST(ShadeTransmission, refraction_bends_toward_the_normal_on_entry)
{
    quiet_scene s;
    s.sky_of({255, 255, 255}, {0, 0, 0});
    s.glass(1.5, {0, 0, 0});
    // a ray through the centre is not bent: it leaves level and sees the horizon (black)
    expect_color(s.trace({0, 0, -5}, {0, 0, 1}), 0, 0, 0);
    // an off-centre ray leaves the sphere bent, so it sees some of the zenith
    const trace_color bent = s.trace({0, 0.5, -5}, {0, 0, 1});
    EXPECT_GT(bent.red, 0);
}

TEST(DitherColor, draws_three_values_and_never_darkens_a_dark_channel)
{
    object_store s;
    trace_context ctx(s.g);
    // first draws are 176, −64, 44: the dark green channel takes |−64|
    trace_color c{100, 5, 100};
    dither_color(ctx.noise_seed, c, 255);
    expect_color(c, 100 + 176, 5 + 64, 100 + 44);

    trace_context fresh(s.g);
    trace_color bright{100, 100, 100};
    dither_color(fresh.noise_seed, bright, 255);
    expect_color(bright, 276, 36, 144);

    // a wrapped DITHER draws one value for all three channels
    trace_context wrapped(s.g);
    trace_color w{100, 100, 100};
    dither_color(wrapped.noise_seed, w, -25536);
    const int32_t step = -25536 * 176 / 255;
    expect_color(w, 100 + step, 100 + step, 100 + step);
    EXPECT_EQ(wrapped.noise_seed, 3236);

    // the draw −64 keeps its sign while red + green + blue is 30 or less and
    // is made positive above 30, so that the negative DITHER then darkens
    const struct {
        trace_color before;
        int16_t value;
    } sums[] = {
        {{10, 10, 10}, -64},
        {{11, 10, 10}, 64},
    };
    for (const auto& c : sums) {
        trace_context second_draw(s.g);
        second_draw.noise_seed = 3236;
        trace_color color = c.before;
        dither_color(second_draw.noise_seed, color, -25536);
        const int32_t amount = -25536 * c.value / 255;
        expect_color(color, c.before.red + amount, c.before.green + amount, c.before.blue + amount);
    }

    trace_context none(s.g);
    trace_color z{1, 2, 3};
    dither_color(none.noise_seed, z, 0);
    EXPECT_EQ(none.noise_seed, initial_noise_seed);
}

} // namespace
} // namespace lumivex
