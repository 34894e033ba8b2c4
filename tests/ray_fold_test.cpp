// A primary ray's fold, replayed from a dither seed, gives the colour and the
// seed after it that tracing the ray from that seed gives.
#include "object_builders.h"
#include "trace/ray_fold.h"
#include "trace/shading.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivex {
namespace {

using testing::object_store;

// Glass in front of a mirror under a dithered sky, every surface dithered
// one way or another: trees with both kinds of children, losses inside the
// glass and wrapped dither.
struct glass_and_mirror : object_store {
    glass_and_mirror()
    {
        object& sky = fresh(SKY);
        sky.attr.dither = 40;
        g.scene.sky = &sky;
        g.scene.zenith = {40, 60, 230};
        g.scene.horizon = {230, 220, 200};
        object& glass = sphere({0, 0, 0}, 1);
        glass.attr.trans = {220, 220, 220};
        glass.attr.index = 1.4;
        glass.attr.density = {0.1, 0.3, 0.6};
        glass.attr.mirror = {60, 60, 60};
        glass.attr.dither = 9;
        object& mirror = sphere({0.5, 0, 3}, 1.5);
        mirror.attr.mirror = {200, 200, 200};
        mirror.attr.dither = -30000;
        object& plain = sphere({-2, -1, 1}, 0.7);
        plain.attr.dither = 0;
        g.scene.world = link({&glass, &mirror, &plain});
        g.scene.lamps = &lamp({5, 5, -5}, 8);
        g.scene.shadows = 1;
    }
};

TEST(RayFold, replaying_a_tree_gives_the_traced_colour_and_seed)
{
    glass_and_mirror s;
    const vector directions[] = {{0, 0, 1}, {0.2, 0.1, 1}, {-0.5, -0.3, 1}, {0.9, 0.6, 1}, {0, 1, 0.1}, {-0.3, 0, 1}};
    uint8_t steps_seen = 0;
    for (int16_t start : {int16_t{43}, int16_t{-7000}, int16_t{12345}}) {
        for (const vector& d : directions) {
            const std::string what = "seed " + std::to_string(start) + ", direction x " + std::to_string(d.x);
            // traced from the seed
            trace_context traced(s.g);
            traced.noise_seed = start;
            trace_color expected;
            trace_ray(traced, s.ray({0, 0, -4}, d), expected, 1.0);
            // traced from another seed into a fold, then replayed from the seed
            trace_context folding(s.g);
            folding.noise_seed = 999;
            ray_fold fold;
            folding.fold.start(fold, 1 << 20);
            trace_color ignored;
            trace_ray(folding, s.ray({0, 0, -4}, d), ignored, 1.0);
            folding.fold.stop();
            fold_replayer replayer;
            fold_cursor at;
            int16_t seed = start;
            const trace_color replayed = replayer.replay_ray(fold, at, seed);
            EXPECT_EQ(replayed.red, expected.red) << what;
            EXPECT_EQ(replayed.green, expected.green) << what;
            EXPECT_EQ(replayed.blue, expected.blue) << what;
            EXPECT_EQ(seed, traced.noise_seed) << what;
            EXPECT_EQ(at.node, fold.nodes.size()) << what;
            EXPECT_EQ(at.loss, fold.losses.size()) << what;
            for (const fold_node& n : fold.nodes)
                steps_seen |= n.steps;
        }
    }
    // the trees had every kind of step
    EXPECT_EQ(steps_seen, step_transmission | step_density | step_mirror | fold_root);
}

TEST(RayFold, a_tree_without_dither_is_one_node_holding_its_colour)
{
    glass_and_mirror s;
    s.g.scene.sky->attr.dither = 0;
    for (object* o = s.g.scene.world; o != nullptr; o = o->next)
        o->attr.dither = 0;
    trace_context ctx(s.g);
    ray_fold fold;
    ctx.fold.start(fold, 1 << 20);
    trace_color traced;
    trace_ray(ctx, s.ray({0, 0, -4}, {0.2, 0.1, 1}), traced, 1.0);
    ASSERT_EQ(fold.nodes.size(), 1u);
    EXPECT_TRUE(fold.losses.empty());
    EXPECT_EQ(fold.nodes[0].own_light.red, traced.red);
    EXPECT_EQ(fold.nodes[0].own_light.green, traced.green);
    EXPECT_EQ(fold.nodes[0].own_light.blue, traced.blue);
    EXPECT_EQ(fold.nodes[0].steps, fold_root);
    EXPECT_EQ(ctx.fold.draws(), 0);
}

TEST(RayFold, a_fold_past_its_bound_stops_recording_but_counts_the_draws)
{
    glass_and_mirror s;
    trace_context ctx(s.g);
    ray_fold fold;
    ctx.fold.start(fold, 0);
    const int16_t before = ctx.noise_seed;
    trace_color traced;
    trace_ray(ctx, s.ray({0, 0, -4}, {0.2, 0.1, 1}), traced, 1.0);
    EXPECT_TRUE(ctx.fold.overflowed());
    EXPECT_LE(fold.nodes.size(), 1u);
    int16_t seed = before;
    for (int64_t i = 0; i < ctx.fold.draws(); ++i)
        dither_noise(seed);
    EXPECT_GT(ctx.fold.draws(), 0);
    EXPECT_EQ(seed, ctx.noise_seed);
}

} // namespace
} // namespace lumivex
