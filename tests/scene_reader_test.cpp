/*
 * Feeds short scene texts to the reader and checks the record lists, counts and defaults it leaves
 * in g, or the kind, location and line with which a bad text stops it. Both fixtures get g and the
 * reading calls from scene_text, so a test first reads its text and then inspects g. Lists come
 * out with the last statement first, and names written in lower case are expected in upper case.
 * The final two tests read no text and call the record constructors directly on default settings.
 */
#include "scene/scene_reader.h"

#include "base/report.h"
#include "scene/records.h"
#include "scene/settings.h"

#include "scene_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace lumivex {
namespace {

using testing::printable;
using testing::scene_text;
using testing::reals;
using testing::components;
using testing::values_of;

// GoogleTest builds a new fixture for each test, so no records or defaults carry over from one
// text to the next.
class scene_reading : public ::testing::Test, protected scene_text {};

std::string sphere(const std::string& name)
{
    return "SPHERE ( POS ( 0 0 0 ) RADIUS 1 NAME " + name + " )\n";
}

// One entry per record of the list: its name, "box" for an unnamed BBOX,
// "-" for any other unnamed record.
std::vector<std::string> list_of(const object* head)
{
    // Follows next only, so the contents of a box need a second call on its child. A box that has
    // a name is listed by that name, and a null head gives an empty list.
    std::vector<std::string> entries;
    for (const object* o = head; o != nullptr; o = o->next)
        entries.push_back(o->name != nullptr ? o->name : o->type == BBOX ? "box" : "-");
    return entries;
}

using entries = std::vector<std::string>;

TEST_F(scene_reading, a_list_runs_from_the_last_statement_to_the_first)
{
    read(sphere("a") + sphere("b") + sphere("c"));
    EXPECT_EQ(list_of(g.scene.world), (entries{"C", "B", "A"}));
    EXPECT_EQ(g.scene.n_objects, 3);
    // A reading that ran to its end leaves -1 here, whereas a fatal stop leaves the line it
    // reached.
    EXPECT_EQ(g.line_no, -1);
}

TEST_F(scene_reading, a_bbox_holds_the_statements_of_its_block)
{
    read(sphere("a") + "BEGIN_BBOX\n" + sphere("b") + sphere("c") + "END_BBOX\n" + sphere("d"));
    ASSERT_EQ(list_of(g.scene.world), (entries{"D", "box", "A"}));
    // The list runs D, box, A, so the box is the second record.
    const object* box = g.scene.world->next;
    EXPECT_EQ(list_of(box->child), (entries{"C", "B"}));
    EXPECT_EQ(box->loc.x, 0.0);
    EXPECT_EQ(box->upper.z, 0.0);
    EXPECT_EQ(box->xmult, 0.0);
    EXPECT_EQ(box->pattern, nullptr);
    // The four spheres are counted, the box is not.
    EXPECT_EQ(g.scene.n_objects, 4);
}

TEST_F(scene_reading, a_bbox_takes_the_defaults_its_enclosing_block_began_with)
{
    // The top-level block began with an ambient red of 25, so the outer box keeps 25 although
    // DEFAULT has already set 0. The outer block began after that change, so the inner box and its
    // sphere get 0. The first sphere was made before the change and keeps 25.
    read(sphere("a") + "DEFAULT ( AMB ( 0 0 0 ) )\nBEGIN_BBOX BEGIN_BBOX\n" + sphere("b") + "END_BBOX END_BBOX\n");
    const object* outer = g.scene.world;
    ASSERT_EQ(outer->type, BBOX);
    const object* inner = outer->child;
    ASSERT_EQ(inner->type, BBOX);
    EXPECT_EQ(outer->attr.amb.red, 25);
    EXPECT_EQ(inner->attr.amb.red, 0);
    EXPECT_EQ(inner->child->attr.amb.red, 0);
    EXPECT_EQ(g.scene.world->next->attr.amb.red, 25);
}

TEST_F(scene_reading, a_block_name_names_every_later_box_of_its_block_only)
{
    read("NAME box1\nBEGIN_BBOX BEGIN_BBOX " + sphere("a") + "END_BBOX END_BBOX\nBEGIN_BBOX " + sphere("b") +
         "END_BBOX\n");
    ASSERT_EQ(list_of(g.scene.world), (entries{"BOX1", "BOX1"}));
    // Compares addresses, not characters: both boxes share one string.
    EXPECT_EQ(g.scene.world->name, g.scene.world->next->name);
    // The second list entry is the first box of the text. The box nested in it belongs to another
    // block, so it has no name.
    EXPECT_EQ(g.scene.world->next->child->name, nullptr);
}

TEST_F(scene_reading, either_end_word_closes_either_kind_of_block)
{
    // The opening word decides where the records go: the first sphere still lands in a box and the
    // second in the instance library, whichever word closes them.
    read("BEGIN_BBOX " + sphere("a") + "END_INSTANCES\nBEGIN_INSTANCES " + sphere("b") + "END_BBOX\n" + sphere("c"));
    ASSERT_EQ(list_of(g.scene.world), (entries{"C", "box"}));
    EXPECT_EQ(list_of(g.scene.world->next->child), (entries{"A"}));
    EXPECT_EQ(list_of(g.scene.instances), (entries{"B"}));
}

TEST_F(scene_reading, a_later_library_replaces_the_earlier_one)
{
    read("BEGIN_INSTANCES " + sphere("a") + sphere("b") + "END_INSTANCES\n" + sphere("w") + "BEGIN_INSTANCES " +
         sphere("c") + "END_INSTANCES\n");
    EXPECT_EQ(list_of(g.scene.instances), (entries{"C"}));
    EXPECT_EQ(list_of(g.scene.world), (entries{"W"}));
    // The two spheres of the replaced library still count, beside the later one and the one in the
    // world.
    EXPECT_EQ(g.scene.n_objects, 4);
}

TEST_F(scene_reading, an_end_word_at_the_top_level_ends_the_scene)
{
    // Nothing after the end word takes effect: the observer stays unset and the unknown word
    // raises no error. This needs an object beforehand, since an end word with nothing before it
    // is a syntax error.
    read(sphere("a") + "END_BBOX\nOBSERVER ( POS ( 0 0 -10 ) LOOKAT ( 0 0 0 ) )\nCUBE\n");
    EXPECT_EQ(list_of(g.scene.world), (entries{"A"}));
    EXPECT_EQ(g.scene.observer, nullptr);
}

TEST_F(scene_reading, blocks_open_at_the_end_of_the_input_close_there)
{
    read("BEGIN_BBOX BEGIN_BBOX " + sphere("a"));
    ASSERT_EQ(list_of(g.scene.world), (entries{"box"}));
    EXPECT_EQ(list_of(g.scene.world->child->child), (entries{"A"}));
}

TEST_F(scene_reading, a_box_opened_by_the_last_word_of_the_input_is_empty)
{
    // Unlike a box closed by an end word with nothing inside, which is a syntax error, this one is
    // accepted with no child.
    read(sphere("b") + "BEGIN_BBOX");
    ASSERT_EQ(list_of(g.scene.world), (entries{"box", "B"}));
    EXPECT_EQ(g.scene.world->child, nullptr);
}

TEST_F(scene_reading, scene_statements_inside_a_box_add_nothing_to_it)
{
    // The lamp goes to the scene's own list and the file name to the image settings, so the sphere
    // is the box's only child.
    read("BEGIN_BBOX\nLAMP ( POS ( 0 10 0 ) RADIUS 1 DIST 20 )\n" + sphere("a") + "FILE_NAME x.tga\nEND_BBOX\n");
    EXPECT_EQ(list_of(g.scene.world->child), (entries{"A"}));
    EXPECT_EQ(list_of(g.scene.lamps), (entries{"-"}));
    EXPECT_STREQ(g.image.file_name, "X.TGA");
}

// A reader that spent call stack on every open block could run out at this depth.
TEST_F(scene_reading, boxes_nest_ten_thousand_deep)
{
    const int depth = 10000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "BEGIN_BBOX\n";
    text += sphere("core");
    for (int i = 0; i < depth; ++i)
        text += "END_BBOX\n";
    read(text + sphere("after"));
    ASSERT_EQ(list_of(g.scene.world), (entries{"AFTER", "box"}));
    const object* o = g.scene.world->next;
    int boxes = 0;
    // Goes down one child at a time and stops at the first record that is not a box, so the count
    // shows that no level was lost or added.
    for (; o != nullptr && o->type == BBOX; o = o->child)
        ++boxes;
    EXPECT_EQ(boxes, depth);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "CORE");
}

TEST_F(scene_reading, an_unknown_word_ended_by_the_end_of_the_input_is_no_error)
{
    // No character follows the word. The same word followed by a space and a parenthesis is a
    // syntax error in the table of failures.
    read(sphere("a") + "CUBE");
    EXPECT_EQ(list_of(g.scene.world), (entries{"A"}));
}

TEST_F(scene_reading, a_statement_cut_off_after_a_whole_word_stands_on_its_mask)
{
    // Position and radius are both given, which is enough for a sphere even without the closing
    // parenthesis. The radius ends up in vect1.x.
    read("SPHERE ( POS ( 0 0 0 ) RADIUS 2");
    ASSERT_NE(g.scene.world, nullptr);
    EXPECT_EQ(g.scene.world->vect1.x, 2.0);
}

struct block_failure_case {
    std::string text;
    int kind;
    int location;
    int line;   // the input line the report names

    // GoogleTest finds this by argument-dependent lookup when it prints a case. The texts contain
    // line feeds and in one case a zero byte, hence printable().
    friend void PrintTo(const block_failure_case& c, std::ostream* os) { *os << printable(c.text); }
};

class block_failures : public ::testing::TestWithParam<block_failure_case>, protected scene_text {};

TEST_P(block_failures, stop_with_their_kind_location_and_line)
{
    const fatal_stop stop = read_fatal(GetParam().text);
    EXPECT_EQ(stop.kind, GetParam().kind);
    EXPECT_EQ(stop.location, GetParam().location);
    EXPECT_EQ(g.line_no, GetParam().line);
}

const std::string a_sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";

INSTANTIATE_TEST_SUITE_P(
    scene_reading, block_failures,
    ::testing::Values(
        // the line feed that ends a word is read with it
        block_failure_case{"BEGIN_BBOX\nEND_BBOX\n", syntax_error, 206, 3},
        block_failure_case{"BEGIN_INSTANCES END_INSTANCES", syntax_error, 205, 1},
        block_failure_case{"END_BBOX " + a_sphere, syntax_error, 206, 1},
        block_failure_case{"END_INSTANCES\n", syntax_error, 205, 2},
        block_failure_case{a_sphere + "\nCUBE (", syntax_error, 207, 3},
        block_failure_case{a_sphere + "RECTANGLE ( START_X 0 )\n", syntax_error, 207, 2},
        block_failure_case{a_sphere + ")\n", syntax_error, 207, 2},
        block_failure_case{"\0 "s + a_sphere, syntax_error, 207, 1},
        block_failure_case{"", illegal_object_type, 201, 1},
        block_failure_case{"LAMP ( POS ( 0 10 0 ) RADIUS 1 DIST 20 )\n\n", illegal_object_type, 201, 3},
        block_failure_case{"BEGIN_INSTANCES\n" + a_sphere + "END_INSTANCES\n", illegal_object_type, 201, 4},
        block_failure_case{"PARALLELOGRAM ( POS ( 0 0 0 ) )\n", too_few_parameters, 228, 1},
        block_failure_case{"TRIANGLE ( POS ( 0 0 0 ) )\n", too_few_parameters, 220, 1},
        block_failure_case{"RING ( POS ( 0 0 0 ) )\n", too_few_parameters, 225, 1},
        block_failure_case{"QUADRATIC ( POS ( 0 0 0 ) )\n", too_few_parameters, 231, 1},
        block_failure_case{"INSTANCE_OF ( NAME A )\n", too_few_parameters, 1204, 1},
        block_failure_case{"PATTERN ( X_SIZE 1 )\n", too_few_parameters, 1110, 1}));

TEST(record_constructors, make_object_copies_every_gathered_value_and_links_nothing)
{
    record_arena arena;
    global_info g;
    set_defaults(g);
    char name[] = "N";
    // Nearly every field gets a different number, so a value copied into the wrong field shows.
    object_values values;
    values.attr = g.scene.defaults;
    values.loc = {1, 2, 3};
    values.vect1 = {4, 5, 6};
    values.vect2 = {7, 8, 9};
    values.vect3 = {10, 11, 12};
    values.upper = {13, 14, 15};
    values.lower = {-1, -2, -3};
    values.cterm = 0.5;
    values.xmult = 2.0;
    values.ymult = 3.0;
    values.name = name;
    object* o = make_object(arena, SPHERE, values);
    EXPECT_EQ(o->type, SPHERE);
    EXPECT_EQ(o->upper.x, 13.0);
    EXPECT_EQ(o->lower.x, -1.0);
    EXPECT_EQ(o->vect3.z, 12.0);
    // The record holds the caller's pointer, not a copy of the characters.
    EXPECT_EQ(o->name, name);
    EXPECT_EQ((std::vector<double>{o->cterm, o->xmult, o->ymult}), (std::vector<double>{0.5, 2.0, 3.0}));
    EXPECT_EQ(o->attr.index, 255.0);
    EXPECT_EQ(o->next, nullptr);
    EXPECT_EQ(o->child, nullptr);
}

TEST(record_constructors, new_ray_is_a_zero_ray_with_the_current_defaults)
{
    global_info g;
    set_defaults(g);
    // Changed after set_defaults, so a ray built from the initial values would not show 7. The
    // ambient red of 25 shows that the untouched defaults come along too.
    g.scene.defaults.dither = 7;
    const object ray = new_ray(g);
    EXPECT_EQ(ray.type, RAY);
    EXPECT_EQ(ray.inside, 0);
    EXPECT_EQ(ray.attr.dither, 7);
    EXPECT_EQ(ray.attr.amb.red, 25);
    EXPECT_EQ(ray.vect1.x, 0.0);
    EXPECT_EQ(ray.next, nullptr);
    EXPECT_EQ(ray.pattern, nullptr);
}

} // namespace
} // namespace lumivex
