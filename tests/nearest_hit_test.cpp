/*
 * Checks nearest_hit on small hand-linked object lists, in its two modes. With a null filter it
 * returns the nearest object and writes its distance to t; with a filter and a limit of 1 it
 * searches for shadow, returning an opaque object before the lamp or dimming the filter through
 * transparent ones. Distances count in lengths of the ray's direction, which need not be a unit
 * vector. The counters in the context show how much of the list was really tested.
 */
#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/planar.h"
#include "geometry/sphere.h"
#include "object_builders.h"
#include "trace/nearest_hit.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumivex {
namespace {

using testing::object_store;

TEST(NearestHit, empty_list_returns_null_and_the_no_hit_distance)
{
    object_store s;
    trace_context ctx(s.g);
    // Starting t at 0 shows that the no-hit distance is written by the call itself.
    double t = 0;
    EXPECT_EQ(nearest_hit(ctx, nullptr, s.ray({0, 0, 0}, {0, 0, 1}), t, 0, nullptr), nullptr);
    EXPECT_EQ(t, 1e15);
}

TEST(NearestHit, nearest_wins_and_ties_go_to_the_first_in_the_list)
{
    object_store s;
    object& far_ball = s.sphere({0, 0, 10}, 1);
    object& twin_a = s.sphere({0, 0, 5}, 1);
    object& twin_b = s.sphere({0, 0, 5}, 1);
    // The far ball comes first, so its distance 10 - 1 = 9 has to be replaced by 5 - 1 = 4. The
    // second twin, also at 4, must not replace the first, yet it still counts as an object hit.
    s.g.scene.world = object_store::link({&far_ball, &twin_a, &twin_b});
    trace_context ctx(s.g);
    double t = 0;
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 1}), t, 0, nullptr), &twin_a);
    EXPECT_DOUBLE_EQ(t, 4);
    EXPECT_EQ(ctx.stats.stat_intersect_tests, 3);
    EXPECT_EQ(ctx.stats.stat_object_hits, 3);
}

TEST(NearestHit, a_hit_exactly_at_the_epsilon_is_no_hit)
{
    object_store s;
    object& pane = s.fresh(PARALLELOGRAM);
    pane.loc = {-1, -1, 1};
    pane.vect1 = {2, 0, 0};
    pane.vect2 = {0, 2, 0};
    // The pane's vectors are set by hand, so it must be prepared before the first intersection.
    planar_prepare(pane);
    s.g.scene.world = &pane;
    trace_context ctx(s.g);
    // 1 / 1000 is the very double 0.001
    const object& ray = s.ray({0, 0, 0}, {0, 0, 1000});
    double t = 0;
    // The shape itself reports a hit at 0.001, so the null that follows comes from nearest_hit's
    // own distance check. With a direction of length 999, t is 1 / 999, just above the epsilon.
    ASSERT_EQ(parallelogram_intersect(ray, pane, t), 1);
    ASSERT_EQ(t, hit_epsilon);
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, ray, t, 0, nullptr), nullptr);
    EXPECT_EQ(ctx.stats.stat_object_hits, 0);
    // a little farther it is a hit
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 999}), t, 0, nullptr), &pane);
}

TEST(NearestHit, a_ray_leaving_a_surface_does_not_meet_it_again)
{
    object_store s;
    object& ball = s.sphere({0, 0, 0}, 1);
    s.g.scene.world = &ball;
    trace_context ctx(s.g);
    double t = 0;
    // The ray starts on the sphere and points outward: its solutions are t = 0 and t = -2, and
    // neither may count.
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 1}, {0, 0, 1}), t, 0, nullptr), nullptr);
}

struct shadow_case {
    const char* what;
    std::vector<color_info> between;   // transparency of the spheres between point and lamp
    bool blocked;
    double filter_red, filter_green;
};

TEST(ShadowSearch, opaque_objects_block_and_transparent_ones_dim)
{
    // A ray enters and leaves a sphere, so one sphere dims the light by its transparency squared,
    // and two by the fourth power: (128 / 255)^4 is about 0.063.
    const double quarter = std::pow(128 / 255.0, 4);
    const shadow_case cases[] = {
        {"nothing between", {}, false, 1, 1},
        {"red glass", {{255, 0, 0}}, false, 1, 0},
        {"faint glass is opaque", {{20, 20, 20}}, true, 0, 0},
        {"red exactly at the cut-off of 25 lets light through", {{25, 0, 0}}, false, std::pow(25 / 255.0, 2), 0},
        {"opaque", {{0, 0, 0}}, true, 0, 0},
        {"two half panes", {{128, 128, 128}, {128, 128, 128}}, false, quarter, quarter},
    };
    for (const auto& c : cases) {
        object_store s;
        std::vector<object*> spheres;
        double z = 2;
        for (const color_info& trans : c.between) {
            object& ball = s.sphere({0, 0, z}, 0.5);
            ball.attr.trans = trans;
            spheres.push_back(&ball);
            z += 2;
        }
        object* world = nullptr;
        // link takes only an initializer list, so this run-time list is chained by hand. Each
        // sphere goes in front, which leaves the farthest one first.
        for (object* o : spheres) {
            o->next = world;
            world = o;
        }
        s.g.scene.world = world;
        trace_context ctx(s.g);
        light_filter filter{1, 1, 1};
        double ignored = 0;
        // the lamp lies at t = 1, beyond every sphere
        const object* blocker = nearest_hit(ctx, world, s.ray({0, 0, 0}, {0, 0, 10}), ignored, 1, &filter);
        EXPECT_EQ(blocker != nullptr, c.blocked) << c.what;
        // When the light is blocked the filter is not compared, so the zeros in those table rows
        // are never used.
        if (!c.blocked) {
            EXPECT_DOUBLE_EQ(filter.red, c.filter_red) << c.what;
            EXPECT_DOUBLE_EQ(filter.green, c.filter_green) << c.what;
        }
    }
}

TEST(ShadowSearch, objects_beyond_the_lamp_cast_no_shadow)
{
    object_store s;
    // The near surface lies at t = (20 - 1) / 10 = 1.9, past the limit of 1. It still counts as an
    // object hit, because the counter does not heed the limit.
    s.g.scene.world = &s.sphere({0, 0, 20}, 1);
    trace_context ctx(s.g);
    light_filter filter{1, 1, 1};
    double ignored = 0;
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 10}), ignored, 1, &filter), nullptr);
    EXPECT_EQ(ctx.stats.stat_object_hits, 1);
    // nor does one whose surface lies exactly at the lamp, t = 1
    object& at_lamp = s.sphere({0, 0, 11}, 1);
    double t = 0;
    ASSERT_EQ(sphere_intersect(s.ray({0, 0, 0}, {0, 0, 10}), at_lamp, t), 1);
    ASSERT_EQ(t, 1.0);
    s.g.scene.world = &at_lamp;
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 10}), ignored, 1, &filter), nullptr);
}

TEST(NearestHit, boxes_are_entered_only_when_the_ray_meets_them)
{
    object_store s;
    object& inside = s.sphere({0, 0, 5}, 1);
    object& box = s.box({&inside, &s.sphere({0, 3, 5}, 1), &s.sphere({0, -3, 5}, 1)});
    s.g.scene.world = &box;
    // box() sets only the child list, so extent_pass has to run once the tree is linked and before
    // the search.
    extent_pass(s.g.scene.world);
    trace_context ctx(s.g);
    double t = 0;
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 1}), t, 0, nullptr), &inside);
    EXPECT_EQ(ctx.stats.stat_bbox_hits, 1);
    // One test for the box and one for each of its three spheres, though the ray meets only the
    // middle one.
    EXPECT_EQ(ctx.stats.stat_intersect_tests, 4);

    // a missed box costs one test, however much it holds
    ctx.stats = {};
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({10, 0, 0}, {0, 0, 1}), t, 0, nullptr), nullptr);
    EXPECT_EQ(ctx.stats.stat_intersect_tests, 1);
    EXPECT_EQ(ctx.stats.stat_bbox_hits, 0);
}

TEST(NearestHit, the_walk_goes_on_after_a_box_and_a_shadow_stops_in_a_nested_one)
{
    object_store s;
    object& blocker = s.sphere({0, 0, 5}, 1);
    object& inner = s.box({&blocker});
    object& outer = s.box({&inner});
    object& after = s.sphere({0, 0, 3}, 1);
    s.g.scene.world = object_store::link({&outer, &after});
    extent_pass(s.g.scene.world);
    trace_context ctx(s.g);
    double t = 0;
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 1}), t, 0, nullptr), &after);
    light_filter filter{1, 1, 1};
    ctx.stats = {};
    // The sphere after the boxes is nearer, t = 0.2 against 0.4, but a shadow search returns the
    // first blocker it comes to, not the nearest. The three tests are outer box, inner box and
    // blocker.
    EXPECT_EQ(nearest_hit(ctx, s.g.scene.world, s.ray({0, 0, 0}, {0, 0, 10}), t, 1, &filter), &blocker);
    // the blocker ends every walk: the sphere after the boxes is not tested
    EXPECT_EQ(ctx.stats.stat_intersect_tests, 3);
}

} // namespace
} // namespace lumivex
