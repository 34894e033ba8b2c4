/*
 * Checks ray intersection, normals, bounding boxes and preparation on small object lists built by
 * hand. An object_store creates the records; next links a list and child hangs contents below a
 * box. extent_pass fills in the boxes from their contents, which has to happen before a ray is
 * tried against a box, and prepare_pass stores the squared radius of each sphere in pre_k. Both
 * passes must cope with very deep and very long lists, and raise a fatal error for a record that
 * has contents but is no box.
 */
#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "geometry/sphere.h"
#include "object_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace lumivex {
namespace {

using testing::object_store;

// Gives 0 when the action raises nothing, which the test of the kinds without preparation relies
// on.
int fatal_location(auto&& action) { return testing::fatal_of(action).location; }

TEST(SphereIntersect, takes_the_nearer_root_beyond_the_epsilon)
{
    object_store s;
    const object& ball = s.sphere({0, 0, 0}, 2);
    // t is counted in lengths of the direction. From z -10 the near side of a ball of radius 2 is
    // 8 away, so a direction of length 2 gives 4. Roots at the origin itself do not count:
    // starting on the surface and heading in gives the far side.
    struct {
        vector origin, direction;
        bool hit;
        double t;
    } cases[] = {
        {{0, 0, -10}, {0, 0, 1}, 1, 8},    // from outside: the near side
        {{0, 0, 0}, {0, 0, 1}, 1, 2},      // from the centre: the exit point
        {{0, 0, -2}, {0, 0, 1}, 1, 4},     // on the surface heading in: the far side
        {{0, 0, 2}, {0, 0, 1}, 0, 0},      // on the surface heading out
        {{2, 0, -10}, {0, 0, 1}, 0, 0},    // tangent: disc exactly 0
        {{0, 0, 10}, {0, 0, 1}, 0, 0},     // wholly behind the origin
        {{0, 0, -10}, {0, 0, 0}, 0, 0},    // zero direction
        {{0, 0, -10}, {0, 0, 2}, 1, 4},    // distance in units of the direction
    };
    for (const auto& c : cases) {
        double t = 0;
        EXPECT_EQ(sphere_intersect(s.ray(c.origin, c.direction), ball, t), c.hit) << c.origin.z;
        if (c.hit) {
            EXPECT_DOUBLE_EQ(t, c.t) << c.origin.z;
        }
    }
}

TEST(SphereNormalAndPrepare, outward_unit_normal_and_squared_radius)
{
    object_store s;
    object& ball = s.sphere({1, 1, 1}, 2);
    // Cleared first, so that the 4 can only come from sphere_prepare.
    ball.pre_k = 0;
    sphere_prepare(ball);
    EXPECT_EQ(ball.pre_k, 4);
    vector n;
    sphere_normal(n, ball, vector{1, 1, 3});
    EXPECT_EQ(n.z, 1);
    EXPECT_EQ(n.x, 0);
}

TEST(TypeOps, preparing_the_kinds_that_need_nothing_raises_nothing)
{
    object_store s;
    for (int16_t code : {0, 1, 5, 6, 7, 8, 9}) {
        object o = s.fresh(code);
        EXPECT_EQ(fatal_location([&] { type_ops[code].prepare(o); }), 0) << code;
    }
}

TEST(ExtentPass, boxes_enclose_their_contents_nested_boxes_first)
{
    object_store s;
    object& inner = s.box({&s.sphere({0, 0, 0}, 1)});
    object& outer = s.box({&inner, &s.sphere({5, 0, 0}, 0.5)});
    // The outer box gets its x from both members, -1 from the inner box and 5 + 0.5 from the
    // sphere. Its upper y of 1 comes from the inner box alone, which must therefore be computed
    // first.
    extent_pass(&outer);
    EXPECT_EQ(inner.lower.x, -1);
    EXPECT_EQ(inner.upper.z, 1);
    EXPECT_EQ(outer.lower.x, -1);
    EXPECT_EQ(outer.upper.x, 5.5);
    EXPECT_EQ(outer.upper.y, 1);

    object& stray = s.sphere({0, 0, 0}, 1);
    // A sphere with contents: only boxes may have a child.
    stray.child = &s.sphere({0, 0, 0}, 1);
    EXPECT_EQ(fatal_location([&] { extent_pass(&stray); }), 801);
}

TEST(ExtentPass, handles_deep_nesting_and_long_lists_without_recursion)
{
    object_store s;
    object* innermost = &s.sphere({1, 2, 3}, 1);
    object* top = innermost;
    // One call per level would need 100000 stack frames here.
    for (int i = 0; i < 100000; ++i)
        top = &s.box({top});
    std::vector<object*> list;
    object* world = top;
    for (int i = 0; i < 100000; ++i) {
        object& ball = s.sphere({double(i), 0, 0}, 1);
        ball.next = world;
        world = &ball;
    }
    extent_pass(world);
    prepare_pass(world);
    // The innermost sphere spans x 0 to 2 and z 2 to 4, and these bounds must arrive unchanged at
    // the outermost box.
    EXPECT_EQ(top->lower.x, 0);
    EXPECT_EQ(top->upper.z, 4);
    EXPECT_EQ(world->pre_k, 1);
}

TEST(BboxIntersect, slab_test_cases)
{
    object_store s;
    object& box = s.box({&s.sphere({0, 0, 0}, 1)});
    extent_pass(&box);
    struct {
        const char* what;
        vector origin, direction;
        bool hit;
    } cases[] = {
        {"straight through", {0, 0, -5}, {0, 0, 1}, 1},
        {"origin inside", {0, 0, 0}, {1, 1, 1}, 1},
        {"wholly behind", {0, 0, 5}, {0, 0, 1}, 0},
        {"passing beside", {3, 0, -5}, {0, 0, 1}, 0},
        {"touching an edge", {0, 2, 0}, {1, -1, 0}, 1},
        {"near-parallel axis outside", {1.5, 0, -5}, {-0.0005, 0, 1}, 0},
        {"origin exactly on a face", {1, 0, -5}, {0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        double t = 0;
        EXPECT_EQ(bbox_intersect(s.ray(c.origin, c.direction), box, t), c.hit) << c.what;
        // t is 10 after a hit and after a miss, so it is no distance: the first ray enters the box
        // at 4.
        EXPECT_EQ(t, 10.0) << c.what;
    }
}

TEST(PreparePass, prepares_every_record_of_lists_and_box_contents)
{
    object_store s;
    object& a = s.sphere({0, 0, 0}, 1);
    object& b = s.sphere({0, 0, 0}, 2);
    object& c = s.sphere({0, 0, 0}, 3);
    object& box = s.box({&b});
    object* world = object_store::link({&a, &box, &c});
    // Cleared so that the values below can only come from the pass. b is reachable only through
    // the box.
    for (object* o : {&a, &b, &c})
        o->pre_k = 0;
    prepare_pass(world);
    EXPECT_EQ(a.pre_k, 1);
    EXPECT_EQ(b.pre_k, 4);
    EXPECT_EQ(c.pre_k, 9);

    object& stray = s.sphere({0, 0, 0}, 1);
    stray.child = &s.sphere({0, 0, 0}, 1);
    EXPECT_EQ(fatal_location([&] { prepare_pass(&stray); }), 802);
}

// Jobs run last to first, as threads may take them.
void jobs_in_reverse(std::size_t count, const std::function<void(std::size_t)>& job)
{
    // Testing before decrementing keeps the unsigned k from wrapping and makes a count of 0 run
    // nothing.
    for (std::size_t k = count; k-- > 0;)
        job(k);
}

TEST(PreparePass, a_long_list_prepared_in_pieces_side_by_side_is_prepared_as_in_turn)
{
    object_store s;
    object* world = nullptr;
    std::vector<object*> balls;
    for (int i = 0; i < 100000; ++i) {
        object& ball = s.sphere({double(i), 0, 0}, 1 + i % 7);
        // every thousandth record is a box holding one sphere
        object& record = i % 1000 == 0 ? s.box({&ball}) : ball;
        // Each record goes in front, so the walk meets ball 99999 first and ball 0 last.
        record.next = world;
        world = &record;
        balls.push_back(&ball);
    }
    prepare_pass(world, jobs_in_reverse);
    for (std::size_t i = 0; i < balls.size(); ++i)
        ASSERT_EQ(balls[i]->pre_k, (1 + i % 7) * (1 + i % 7)) << i;

    // records holding contents that are no boxes: the fault of the walk's
    // first is raised (the list runs from the last sphere made to the first),
    // after the records before it were prepared
    balls[60000]->child = &s.sphere({0, 0, 0}, 1);
    balls[10]->child = &s.sphere({0, 0, 0}, 1);
    // Ball 90001 comes before both faulty ones in the walk. Its radius is 1 + 90001 % 7 = 3, so a
    // pre_k of 9 shows that it was prepared again although the pass ended in an error.
    balls[90001]->pre_k = 0;
    EXPECT_EQ(testing::fatal_of([&] { prepare_pass(world, jobs_in_reverse); }).name,
              error::prepare_contents_outside_box);
    EXPECT_EQ(balls[90001]->pre_k, 9);
}

} // namespace
} // namespace lumivex
