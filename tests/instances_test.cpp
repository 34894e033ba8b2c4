// Instances: the INSTANCE_OF statement, the search by name, the copy, and the
// offset and scale operations of every kind.
#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/transform.h"
#include "object_builders.h"
#include "scene/instances.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"

#include "scene_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace lumivex {
namespace {

using testing::object_store;


using namespace lumivex::testing;

// Checks how named library objects become independent copies in the scene, from the statement text
// down to the operations on single records. The first tests read scene text: a library block fills
// `scene.instances`, and each INSTANCE_OF finds a record there by name, copies it, scales it,
// moves it and puts the result at the head of `scene.world`. Later tests call the search, the
// copy, the walks and the per-type table directly on records built by hand. Lists read from text
// run newest first, so the expected values often count backwards through the text.
class instance_reading : public ::testing::Test, protected scene_text {};

// The centre lies off the origin, so a scale shifts the ball as well as resizing it. Names are
// stored in upper case, so this one is kept as BALL.
const std::string ball_library = "BEGIN_INSTANCES SPHERE ( POS ( 1 1 1 ) RADIUS 1 NAME ball ) END_INSTANCES\n";

// The order matters: with factor 2 and POS x 10, a centre at x 1 goes to 1 * 2 + 10 = 12, whereas
// moving first would give (1 + 10) * 2 = 22. An absent SCALE leaves the size alone.
TEST(instance_copies, are_scaled_about_the_origin_then_moved)
{
    const struct {
        const char* scale;
        reals centre;
        double radius;
    } cases[] = {
        {"", {11, 1, 1}, 1},
        {"SCALE ( 2 2 2 )", {12, 2, 2}, 2},
        // the radius follows the smallest factor, wherever it stands
        {"SCALE ( 1 2 3 )", {11, 2, 3}, 1},
        {"SCALE ( 3 0.5 2 )", {13, 0.5, 2}, 0.5},
        {"SCALE ( 2 3 1.5 )", {12, 3, 1.5}, 1.5},
        // factors are applied as given
        {"SCALE ( -1 2 2 )", {9, 2, 2}, -1},
    };
    for (const auto& c : cases) {
        // A fresh scene for each case, so the head of the world list is this case's copy.
        scene_text s;
        s.read(ball_library + "INSTANCE_OF ( NAME ball " + c.scale + " POS ( 10 0 0 ) )\n");
        const object* copy = s.g.scene.world;
        ASSERT_NE(copy, nullptr) << c.scale;
        EXPECT_EQ(copy->type, SPHERE) << c.scale;
        EXPECT_EQ(values_of(copy->loc), c.centre) << c.scale;
        // A sphere keeps its radius in `vect1.x`. For the factors 3, 0.5, 2 it becomes 1 * 0.5 =
        // 0.5, and for -1, 2, 2 the smallest factor is -1, which makes the radius negative.
        EXPECT_EQ(copy->vect1.x, c.radius) << c.scale;
        EXPECT_EQ(copy->name, nullptr) << c.scale;
        // the library keeps its object as it was
        EXPECT_EQ(values_of(s.g.scene.instances->loc), (reals{1, 1, 1})) << c.scale;
        EXPECT_EQ(s.g.scene.instances->vect1.x, 1.0) << c.scale;
    }
}

TEST_F(instance_reading, copies_keep_their_sources_attributes_and_are_not_counted)
{
    // The DEFAULT comes after the library, so a copy that took the defaults in force at
    // INSTANCE_OF would turn red instead of keeping its source's blue. The three instances also
    // use different spellings of the position parameter, before and after NAME.
    read("PATTERN ( X_SIZE 1 Y_SIZE 1 NAME dots CIRCLE ( RADIUS 0.2 ) )\n"
         "BEGIN_INSTANCES\n"
         "  SPHERE ( POS ( 0 0 0 ) RADIUS 5 NAME big )\n"
         "  SPHERE ( POS ( 0 0 0 ) RADIUS 1 NAME ball AMB ( 0 0 1 ) PATTERN dots REMOVE dots XMULT 2 YMULT 3 )\n"
         "END_INSTANCES\n"
         "DEFAULT ( AMB ( 1 0 0 ) )\n"
         "INSTANCE_OF ( LOC ( 1 0 0 ) NAME ball ) INSTANCE_OF ( NAME ball POSITION ( 2 0 0 ) )\n"
         "INSTANCE_OF ( NAME ball LOCATION ( 3 0 0 ) )\n");
    // The two library spheres are counted; the three copies made from them add nothing.
    EXPECT_EQ(g.scene.n_objects, 2);
    // The ball was read last, so it heads the library list and the big sphere follows it. A copy
    // that also took `next` would therefore drag the big sphere along.
    const object* library_ball = g.scene.instances;
    ASSERT_STREQ(library_ball->name, "BALL");
    ASSERT_NE(library_ball->next, nullptr);
    int copies = 0;
    for (const object* copy = g.scene.world; copy != nullptr; copy = copy->next, ++copies) {
        EXPECT_NE(copy, library_ball);
        // The newest copy comes first, so x runs 3, 2, 1 as the walk goes on.
        EXPECT_EQ(copy->loc.x, 3.0 - copies);
        EXPECT_EQ(copy->vect1.x, 1.0);
        EXPECT_EQ(copy->attr.amb.blue, 255);
        EXPECT_EQ(copy->attr.amb.red, 0);
        // The pattern is shared, not duplicated: source and copies point at the same record in the
        // pattern list.
        EXPECT_EQ(copy->pattern, g.scene.patterns);
        EXPECT_EQ(copy->remove, g.scene.patterns);
        EXPECT_EQ(copy->xmult, 2.0);
        EXPECT_EQ(copy->ymult, 3.0);
        EXPECT_EQ(copy->child, nullptr);
    }
    // the big ball, which follows the named one in the library list, is not copied with it
    EXPECT_EQ(copies, 3);
}

TEST_F(instance_reading, a_library_box_is_copied_with_its_contents_and_enclosed_later)
{
    // NAME before BEGIN_BBOX names the box itself. POS stands before SCALE here, yet the scale is
    // still applied first.
    read("BEGIN_INSTANCES NAME cluster BEGIN_BBOX\n"
         "  SPHERE ( POS ( 1 0 0 ) RADIUS 1 )\n"
         "  BEGIN_BBOX SPHERE ( POS ( 0 2 0 ) RADIUS 0.5 ) END_BBOX\n"
         "END_BBOX END_INSTANCES\n"
         "INSTANCE_OF ( NAME cluster POS ( 10 0 0 ) SCALE ( 2 2 2 ) )\n");
    const object* box = g.scene.world;
    ASSERT_EQ(box->type, BBOX);
    EXPECT_EQ(box->name, nullptr);
    EXPECT_NE(box, g.scene.instances);
    EXPECT_EQ(box->next, nullptr);
    // the contents, newest first, every record new
    const object* inner = box->child;
    ASSERT_EQ(inner->type, BBOX);
    EXPECT_NE(inner, g.scene.instances->child);
    const object* sphere = inner->next;
    ASSERT_NE(sphere, nullptr);
    // Contents are transformed one by one: x is 1 * 2 + 10 = 12 here, and the nested sphere's y is
    // 2 * 2 + 0 = 4 with its radius 0.5 doubled to 1.
    EXPECT_EQ(values_of(sphere->loc), (reals{12, 0, 0}));
    EXPECT_EQ(sphere->vect1.x, 2.0);
    EXPECT_EQ(values_of(inner->child->loc), (reals{10, 4, 0}));
    EXPECT_EQ(inner->child->vect1.x, 1.0);
    // the boxes are neither moved nor scaled: their corners come from their contents
    EXPECT_EQ(values_of(box->upper), (reals{0, 0, 0}));
    // Corners are valid only after this pass. The outer sphere spans x 10 to 14 and y -2 to 2, the
    // nested one x 9 to 11 and y 3 to 5, so the outer box runs from x 9 to 14 and y -2 to 5.
    extent_pass(g.scene.world);
    EXPECT_EQ(values_of(box->lower), (reals{9, -2, -2}));
    EXPECT_EQ(values_of(box->upper), (reals{14, 5, 2}));
    EXPECT_EQ(values_of(inner->upper), (reals{11, 5, 1}));
    EXPECT_EQ(values_of(g.scene.instances->child->next->loc), (reals{1, 0, 0}));
}

TEST_F(instance_reading, names_are_found_depth_first_and_only_in_the_library)
{
    // The radii tell the records apart, since `twin` and `group` are each used twice. Newest
    // first, the library holds the box and then the twin of radius 1, and the box holds the radii
    // 4, 3, 2 in that order.
    read("BEGIN_INSTANCES\n"
         "  SPHERE ( POS ( 0 0 0 ) RADIUS 1 NAME twin )\n"
         "  NAME group BEGIN_BBOX\n"
         "    SPHERE ( POS ( 0 0 0 ) RADIUS 2 NAME group )\n"
         "    SPHERE ( POS ( 0 0 0 ) RADIUS 3 NAME inner )\n"
         "    SPHERE ( POS ( 0 0 0 ) RADIUS 4 NAME twin )\n"
         "  END_BBOX\n"
         "END_INSTANCES\n"
         "SPHERE ( POS ( 0 0 0 ) RADIUS 9 NAME world_ball )\n"
         "INSTANCE_OF ( NAME group POS ( 0 0 0 ) )\n"
         "INSTANCE_OF ( NAME inner POS ( 0 0 0 ) )\n"
         "INSTANCE_OF ( NAME twin POS ( 0 0 0 ) )\n");
    const object* twin = g.scene.world;
    const object* inner = twin->next;
    const object* group = inner->next;
    // the box comes before the sphere of the same name inside it
    EXPECT_EQ(group->type, BBOX);
    // a record inside a box is copied alone, without the records beside it
    EXPECT_EQ(inner->vect1.x, 3.0);
    EXPECT_EQ(inner->next, group);
    // the box's contents come before the record given before the box
    EXPECT_EQ(twin->vect1.x, 4.0);

    // An object in the world list is no source for copies, even when its name matches; the lookup
    // ends in a fatal stop, so it needs a scene of its own.
    scene_text world_only;
    const fatal_stop stop = world_only.read_fatal(ball_library + "SPHERE ( POS ( 0 0 0 ) RADIUS 9 NAME world_ball )\n"
                                                  "INSTANCE_OF ( NAME world_ball POS ( 0 0 0 ) )\n");
    EXPECT_EQ(stop.location, 1205);
}

TEST_F(instance_reading, an_instance_in_a_library_copies_from_the_earlier_library)
{
    // While the second block is being read, the first library is still the one searched. The new
    // one takes its place when the block ends.
    read(ball_library +
         "BEGIN_INSTANCES NAME pair BEGIN_BBOX\n"
         "  INSTANCE_OF ( NAME ball POS ( 1 0 0 ) ) INSTANCE_OF ( NAME ball POS ( -3 0 0 ) )\n"
         "END_BBOX END_INSTANCES\n"
         "INSTANCE_OF ( NAME pair POS ( 0 5 0 ) SCALE ( 1 1 1 ) )\n");
    const object* pair = g.scene.world;
    ASSERT_EQ(pair->type, BBOX);
    // The two moves add up: the ball at (1, 1, 1) is first moved by x -3 inside the block, then
    // the pair by y 5, giving (-2, 6, 1).
    EXPECT_EQ(values_of(pair->child->loc), (reals{-2, 6, 1}));
    EXPECT_EQ(values_of(pair->child->next->loc), (reals{2, 6, 1}));

    // the copies in the new library carry no name, and the old library is gone
    scene_text later;
    // Copies lose their names, so once `pair` has replaced the first library nothing called BALL
    // is left to find.
    EXPECT_EQ(later.read_fatal(ball_library +
                               "BEGIN_INSTANCES NAME pair BEGIN_BBOX INSTANCE_OF ( NAME ball POS ( 1 0 0 ) ) "
                               "END_BBOX END_INSTANCES\nINSTANCE_OF ( NAME ball POS ( 0 0 0 ) )\n")
                  .location,
              1205);
    // and a block does not see its own objects before it ends
    scene_text same_block;
    EXPECT_EQ(same_block.read_fatal("BEGIN_INSTANCES SPHERE ( POS ( 1 1 1 ) RADIUS 1 NAME ball )\n"
                                    "INSTANCE_OF ( NAME ball POS ( 0 0 0 ) ) END_INSTANCES\n")
                  .location,
              1205);
}

// NAME and POS are both required (1204), while SCALE may be left out. An unclosed statement gives
// the same error as an unknown parameter, because the empty word read at the end of the input is
// taken as a parameter name.
INSTANTIATE_TEST_SUITE_P(
    instance_reading, statement_failure,
    ::testing::Values(failure_case{ball_library + "INSTANCE_OF ( NAME ball )\n", too_few_parameters, 1204},
                      failure_case{ball_library + "INSTANCE_OF ( POS ( 0 0 0 ) )\n", too_few_parameters, 1204},
                      failure_case{ball_library + "INSTANCE_OF ( NAME cube POS ( 0 0 0 ) )\n", undefined_name, 1205},
                      failure_case{"INSTANCE_OF ( NAME ball POS ( 0 0 0 ) )\n", undefined_name, 1205},
                      failure_case{ball_library + "INSTANCE_OF ( NAME ball POS ( 0 0 0 ) AMB ( 1 1 1 ) )\n",
                                   undefined_parameter, 1203},
                      failure_case{ball_library + "INSTANCE_OF ( NAME ball POS ( 0 0 0 )\n", undefined_parameter,
                                   1203},
                      failure_case{ball_library + "INSTANCE_OF NAME ball\n", left_paren_expected, 1504},
                      failure_case{ball_library + "INSTANCE_OF ( NAME ball POS ( 0 0 0 ) SCALE ( 1 2 3 4 ) )\n",
                                   illegal_vector_structure, 1505}));

TEST(find_named, searches_a_record_before_its_contents_and_its_contents_before_what_follows)
{
    object_store s;
    char x[] = "X", y[] = "Y";
    object& inside = s.sphere({0, 0, 0}, 1);
    inside.name = y;
    // An unnamed sphere stands before the named one, so the search has to pass over records whose
    // name is null.
    object& box = s.box({&s.sphere({0, 0, 0}, 2), &inside});
    object& after = s.sphere({0, 0, 0}, 3);
    after.name = y;
    object& first = s.sphere({0, 0, 0}, 4);
    first.name = x;
    object_store::link({&first, &box, &after});
    // Both `inside` and `after` are named Y; getting `inside` shows that the box's contents are
    // searched before the record following the box.
    EXPECT_EQ(find_named(&first, "Y"), &inside);
    EXPECT_EQ(find_named(&first, "X"), &first);
    // The search goes forward from the record it is given, so a match earlier in the list is not
    // seen.
    EXPECT_EQ(find_named(&box, "X"), nullptr);
    EXPECT_EQ(find_named(&first, "Z"), nullptr);
    EXPECT_EQ(find_named(nullptr, "Y"), nullptr);
}

// Guards against recursion per record or per nesting level in the search, the copy and the two
// walks, which could exhaust the stack at these sizes.
TEST(copy_tree, long_lists_and_deep_nesting_are_copied_in_order_and_transformed)
{
    // a box holding a long list of spheres, numbered by radius, and at its end
    // a chain of boxes nested deeply around one last sphere
    const int list_length = 200000;
    const int depth = 30000;
    object_store s;
    char deepest_name[] = "DEEPEST";
    // The radius -1 occurs nowhere in the list, whose radii start at 0, so this sphere cannot be
    // mistaken for another.
    object& deepest = s.sphere({0, 0, 0}, -1);
    deepest.name = deepest_name;
    object* chain = &deepest;
    for (int i = 0; i < depth; ++i)
        chain = &s.box({chain});
    object* list = chain;
    for (int i = 0; i < list_length; ++i) {
        object& ball = s.sphere({1, 1, 1}, i);
        // Each ball goes in front of the list, so the radii run from 199999 down to 0 and the
        // chain of boxes comes last.
        ball.next = list;
        list = &ball;
    }
    object& root = s.box({});
    root.child = list;
    // A sibling of the root, which must stay out of the copy when the last argument of `copy_tree`
    // is 1.
    root.next = &s.sphere({0, 0, 0}, 99);

    EXPECT_EQ(find_named(&root, "DEEPEST"), &deepest);
    record_arena arena;
    object* copy = copy_tree(arena, &root, 1);
    // The last argument 1 limits the walk to the root and what it contains. A ball at (1, 1, 1)
    // goes to (2, 3, 4) and then, by the offset, to (3, 3, 4); its radius doubles with the
    // smallest factor.
    scale_walk(copy, {2, 3, 4}, 1);
    offset_walk(copy, {1, 0, 0}, 1);

    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, BBOX);
    EXPECT_EQ(copy->next, nullptr);
    const object* o = copy->child;
    // The assertions stop the test at the first wrong record, instead of reporting thousands of
    // failures or following a bad link.
    for (int i = list_length - 1; i >= 0; --i, o = o->next) {
        ASSERT_EQ(o->type, SPHERE);
        ASSERT_EQ(o->vect1.x, 2.0 * i);
        ASSERT_EQ(values_of(o->loc), (reals{3, 3, 4}));
    }
    // After the list, `o` is the outermost box of the chain, and each step goes one level down
    // until the last sphere is reached.
    for (int i = 0; i < depth; ++i, o = o->child) {
        ASSERT_EQ(o->type, BBOX);
        ASSERT_EQ(o->next, nullptr);
    }
    EXPECT_EQ(o->type, SPHERE);
    EXPECT_EQ(o->vect1.x, -2.0);
    EXPECT_EQ(o->name, nullptr);
    EXPECT_NE(o, &deepest);
    EXPECT_EQ(values_of(o->loc), (reals{1, 0, 0}));
    // the source is untouched
    EXPECT_EQ(values_of(root.child->loc), (reals{1, 1, 1}));
    EXPECT_EQ(copy_tree(arena, nullptr, 1), nullptr);
}

TEST(copy_tree, without_the_root_flag_the_records_after_it_are_copied_too)
{
    object_store s;
    object& a = s.sphere({0, 0, 0}, 1);
    object& b = s.sphere({0, 0, 0}, 2);
    object_store::link({&a, &b});
    record_arena arena;
    object* copy = copy_tree(arena, &a, 0);
    ASSERT_NE(copy->next, nullptr);
    EXPECT_EQ(copy->next->vect1.x, 2.0);
    // With the flag 0 both records move to x 5. The second call, with the flag 1, moves the first
    // alone, to 10, and leaves its neighbour at 5.
    offset_walk(copy, {5, 0, 0}, 0);
    EXPECT_EQ(copy->next->loc.x, 5.0);
    offset_walk(copy, {5, 0, 0}, 1);
    EXPECT_EQ(copy->loc.x, 10.0);
    EXPECT_EQ(copy->next->loc.x, 5.0);
}

// A record of the kind with every geometric field set.
object record_of(int16_t type)
{
    object o{};
    o.type = type;
    o.loc = {1, 2, 3};
    o.vect1 = {1, 1, 1};
    o.vect2 = {2, 2, 2};
    o.vect3 = {1, 2, 5};
    o.lower = {-1, -1, -1};
    o.upper = {1, 1, 1};
    o.cterm = 7;
    return o;
}

TEST(transforms, offset_moves_only_the_position_of_every_primitive)
{
    for (const int16_t type : {SPHERE, PARALLELOGRAM, TRIANGLE, RING, QUADRATIC, SMOOTH_TRIANGLE}) {
        object o = record_of(type);
        // The table is indexed by the record's type value, so its entries must stay in step with
        // the type constants.
        type_ops[type].offset(o, {10, 20, 30});
        EXPECT_EQ(values_of(o.loc), (reals{11, 22, 33})) << type;
        EXPECT_EQ(values_of(o.vect1), (reals{1, 1, 1})) << type;
        EXPECT_EQ(values_of(o.upper), (reals{1, 1, 1})) << type;
    }
    object box = record_of(BBOX);
    // Both operations leave a box as it is, since its corners are computed later from its
    // contents.
    type_ops[BBOX].offset(box, {10, 20, 30});
    type_ops[BBOX].scale(box, {10, 20, 30});
    EXPECT_EQ(values_of(box.loc), (reals{1, 2, 3}));
    EXPECT_EQ(values_of(box.upper), (reals{1, 1, 1}));
}

TEST(transforms, scale_stretches_per_axis_and_radii_follow_the_smallest_factor)
{
    // The smallest factor is on z, so a radius that followed x would show. Every expected product
    // is exact in binary, which lets the results be compared for equality.
    const vector factors{2, 3, 0.5};
    const struct {
        int16_t type;
        reals loc, vect1, vect2, vect3, upper;
    } cases[] = {
        {SPHERE, {2, 6, 1.5}, {0.5, 1, 1}, {2, 2, 2}, {1, 2, 5}, {1, 1, 1}},
        {PARALLELOGRAM, {2, 6, 1.5}, {2, 3, 0.5}, {4, 6, 1}, {0.5, 1, 5}, {1, 1, 1}},
        {TRIANGLE, {2, 6, 1.5}, {2, 3, 0.5}, {4, 6, 1}, {0.5, 1, 5}, {1, 1, 1}},
        // a ring's vectors are not made unit length again
        {RING, {2, 6, 1.5}, {2, 3, 0.5}, {4, 6, 1}, {0.5, 1, 5}, {1, 1, 1}},
        // a quadratic keeps its coefficients, its DIR and its constant
        {QUADRATIC, {2, 6, 1.5}, {1, 1, 1}, {2, 2, 2}, {1, 2, 5}, {2, 3, 0.5}},
    };
    for (const auto& c : cases) {
        object o = record_of(c.type);
        // A sphere changes only `vect1.x`, 1 * 0.5, because y and z of that vector carry no
        // radius. A quadratic instead scales its bounds, so `upper` becomes (2, 3, 0.5).
        type_ops[c.type].scale(o, factors);
        EXPECT_EQ(values_of(o.loc), c.loc) << c.type;
        EXPECT_EQ(values_of(o.vect1), c.vect1) << c.type;
        EXPECT_EQ(values_of(o.vect2), c.vect2) << c.type;
        EXPECT_EQ(values_of(o.vect3), c.vect3) << c.type;
        EXPECT_EQ(values_of(o.upper), c.upper) << c.type;
        EXPECT_EQ(o.cterm, 7.0) << c.type;
    }
    // The table above covers `upper` alone; the lower bound has to stretch by the same factors,
    // from -1 to -2, -3 and -0.5.
    object q = record_of(QUADRATIC);
    quadratic_scale(q, factors);
    EXPECT_EQ(values_of(q.lower), (reals{-2, -3, -0.5}));
}

} // namespace
} // namespace lumivex
