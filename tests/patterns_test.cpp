// Pattern definitions and references, read from scene text.
#include "base/report.h"
#include "scene/pattern.h"
#include "scene/patterns.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"

#include "scene_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

// A whole object statement that ends its own line, so it can be joined to the text of other
// statements. Most readings below put it after the pattern, and it plays no part in what they
// check.
const std::string a_sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";

using namespace lumivex::testing;

class pattern_reading : public ::testing::Test, protected scene_text {};

// Follows the next links only, so the kinds come out in list order and the points hanging from a
// polygon are not counted. A null head gives an empty vector.
std::vector<int> kinds_of(const pattern* first)
{
    std::vector<int> kinds;
    for (const pattern* s = first; s != nullptr; s = s->next)
        kinds.push_back(s->kind);
    return kinds;
}

TEST_F(pattern_reading, a_pattern_holds_its_shapes_given_last_first)
{
    read("PATTERN ( X_SIZE 10 Y_SIZE 10 NAME tiles\n"
         "  RECTANGLE ( START_X 0 START_Y 0 END_X 5 END_Y 5 DIFF ( 1 0 0 ) )\n"
         "  CIRCLE ( RADIUS 2 ) )\n" +
         a_sphere);
    const pattern* p = g.scene.patterns;
    // An assertion that ends the test, because the lines after it dereference p.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->next, nullptr);
    EXPECT_EQ(p->kind, pattern_head);
    // The scene wrote the name as tiles; it is held in capitals.
    EXPECT_STREQ(p->name, "TILES");
    EXPECT_EQ(p->x_size, 10.0);
    EXPECT_EQ(p->y_size, 10.0);
    // The circle was written second and stands first, since each shape goes in front of those read
    // before it. This check must end the test on failure: the two references below need exactly
    // these two records.
    ASSERT_EQ(kinds_of(p->shapes), (std::vector<int>{CIRCLE, RECTANGLE}));
    const pattern& circle = *p->shapes;
    const pattern& rectangle = *circle.next;
    EXPECT_EQ(circle.radius, 2.0);
    // The circle gives no DIFF of its own, so it keeps the scene's default colour.
    EXPECT_EQ(circle.attr.diff.red, g.scene.defaults.diff.red);
    EXPECT_EQ((std::vector<double>{rectangle.start_x, rectangle.start_y, rectangle.end_x, rectangle.end_y}),
              (std::vector<double>{0, 0, 5, 5}));
    // the defaults, with DIFF changed
    EXPECT_EQ(rectangle.attr.diff.red, 255);
    // DIFF ( 1 0 0 ) is held on a scale of 0 to 255, so the 1 became 255 and green stays 0.
    EXPECT_EQ(rectangle.attr.diff.green, 0);
    EXPECT_EQ(rectangle.attr.amb.red, g.scene.defaults.amb.red);
    EXPECT_EQ(rectangle.attr.index, g.scene.defaults.index);
    // The NAME belongs to the pattern, and its shapes carry none. The points link stays null too,
    // as a rectangle has no corner list.
    EXPECT_EQ(rectangle.name, nullptr);
    EXPECT_EQ(rectangle.points, nullptr);
}

TEST_F(pattern_reading, shapes_start_from_the_defaults_of_the_moment)
{
    // DEFAULT must come before PATTERN here, because a shape takes its attributes when it is read.
    // The circle itself sets only REFLECT, so a blue ambient of 255 can come from nowhere but the
    // changed default.
    read("DEFAULT ( AMB ( 0 0 1 ) )\nPATTERN ( X_SIZE 1 Y_SIZE 1 NAME p CIRCLE ( RADIUS 1 REFLECT 1 ) )\n" + a_sphere);
    const pattern& circle = *g.scene.patterns->shapes;
    EXPECT_EQ(circle.attr.amb.blue, 255);
    EXPECT_EQ(circle.attr.reflect, 255);
}

TEST_F(pattern_reading, polygon_points_run_from_the_last_given_to_the_first)
{
    read("PATTERN ( X_SIZE 5 Y_SIZE 5 NAME tri POLYGON ( POINT ( 0 0 ) POINT ( 4 0 ) POINT ( 0 4 ) ) )\n" + a_sphere);
    const pattern& polygon = *g.scene.patterns->shapes;
    EXPECT_EQ(polygon.kind, POLYGON);
    std::vector<std::pair<double, double>> points;
    // The corners are chained through points, not next, so walking them never strays into the
    // pattern's other shapes.
    for (const pattern* q = polygon.points; q != nullptr; q = q->points)
        points.emplace_back(q->start_x, q->start_y);
    // Given as (0, 0), (4, 0), (0, 4) and read back in reverse, since each corner is put at the
    // front like a shape.
    EXPECT_EQ(points, (std::vector<std::pair<double, double>>{{0, 4}, {4, 0}, {0, 0}}));
}

TEST_F(pattern_reading, sizes_of_zero_and_below_are_read_as_given)
{
    // Sizes are not checked for range, whereas a RADIUS of -1 in the failure table below stops the
    // reading.
    read("PATTERN ( X_SIZE 0 Y_SIZE -5 NAME odd CIRCLE ( RADIUS 1 ) )\n" + a_sphere);
    EXPECT_EQ(g.scene.patterns->x_size, 0.0);
    EXPECT_EQ(g.scene.patterns->y_size, -5.0);
}

TEST_F(pattern_reading, references_find_the_latest_definition_read_before_them)
{
    // The order of these statements is the test: the first definition sits inside a box, one
    // sphere refers to it, the name is defined again, and a second sphere refers to it in other
    // letter cases.
    read("BEGIN_BBOX PATTERN ( X_SIZE 1 Y_SIZE 1 NAME dots CIRCLE ( RADIUS 0.1 ) ) " + a_sphere + "END_BBOX\n"
         "SPHERE ( POS ( 0 0 0 ) RADIUS 1 PATTERN dots NAME first )\n"
         "PATTERN ( X_SIZE 2 Y_SIZE 2 NAME dots CIRCLE ( RADIUS 0.2 ) )\n"
         "SPHERE ( POS ( 0 0 0 ) RADIUS 1 pattern DOTS remove Dots NAME second )\n");
    // The newest definition heads the list, so this is the one with X_SIZE 2. The one read inside
    // the box follows it on the same list.
    const pattern* second_dots = g.scene.patterns;
    const pattern* first_dots = second_dots->next;
    ASSERT_NE(first_dots, nullptr);
    EXPECT_EQ(first_dots->x_size, 1.0);
    // Both records are called DOTS; the search returns the newer, and a name that is not there
    // gives null.
    EXPECT_EQ(find_pattern(g, "DOTS"), second_dots);
    EXPECT_EQ(find_pattern(g, "STRIPES"), nullptr);

    // Objects are listed newest first as well, so the sphere read last is the head.
    const object* second = g.scene.world;
    const object* first = second->next;
    EXPECT_STREQ(first->name, "FIRST");
    // The reference was settled when the sphere was read, so defining dots again later does not
    // move it.
    EXPECT_EQ(first->pattern, first_dots);
    EXPECT_EQ(first->remove, nullptr);
    EXPECT_EQ(second->pattern, second_dots);
    // PATTERN and REMOVE are looked up separately and may end at the same record.
    EXPECT_EQ(second->remove, second_dots);
}

// Holds both sizes and the name but leaves the parenthesis open. Each case adds the shapes and the
// closing one, or leaves it out to see the text end too early.
const std::string head = "PATTERN ( X_SIZE 10 Y_SIZE 10 NAME p ";

// Each row gives a scene, the kind of failure it must stop with and the number that tells where:
// in a circle, a missing RADIUS gives 1103 and a foreign word 1102. Text that ends inside a
// statement counts as an undefined parameter, not as a missing parenthesis. A reference placed
// before its definition fails, because names are not looked up again at the end.
INSTANTIATE_TEST_SUITE_P(
    pattern_reading, statement_failure,
    ::testing::Values(
        // PATTERN
        failure_case{head + ")\n", too_few_parameters, 1110},
        failure_case{"PATTERN ( Y_SIZE 10 NAME p CIRCLE ( RADIUS 1 ) )\n", too_few_parameters, 1110},
        failure_case{"PATTERN ( X_SIZE 10 Y_SIZE 10 CIRCLE ( RADIUS 1 ) )\n", too_few_parameters, 1110},
        failure_case{head + "AMB ( 1 1 1 ) CIRCLE ( RADIUS 1 ) )\n", undefined_parameter, 1109},
        failure_case{head + "PATTERN ( X_SIZE 1 ) )\n", undefined_parameter, 1109},
        failure_case{head + "CIRCLE ( RADIUS 1 )\n", undefined_parameter, 1109},
        failure_case{"PATTERN X_SIZE 10\n", left_paren_expected, 1504},
        // RECTANGLE
        failure_case{head + "RECTANGLE ( START_X 0 START_Y 0 END_X 1 ) )\n", too_few_parameters, 1105},
        failure_case{head + "RECTANGLE ( START_X 0 START_Y 0 END_X 1 END_Y 1 RADIUS 1 ) )\n", undefined_parameter,
                     1104},
        failure_case{head + "RECTANGLE ( START_X 0 START_Y 0 END_X 1 END_Y 1\n", undefined_parameter, 1104},
        failure_case{head + "RECTANGLE START_X 0 )\n", left_paren_expected, 1504},
        // CIRCLE
        failure_case{head + "CIRCLE ( DIFF ( 1 1 1 ) ) )\n", too_few_parameters, 1103},
        failure_case{head + "CIRCLE ( RADIUS 1 START_X 0 ) )\n", undefined_parameter, 1102},
        failure_case{head + "CIRCLE ( RADIUS -1 ) )\n", parameter_negative, 1502},
        failure_case{head + "CIRCLE ( RADIUS 1 AMB ( 2 0 0 ) ) )\n", illegal_color_value, 1501},
        // POLYGON
        failure_case{head + "POLYGON ( POINT ( 0 0 ) POINT ( 1 0 ) ) )\n", too_few_parameters, 1108},
        failure_case{head + "POLYGON ( ) )\n", too_few_parameters, 1108},
        failure_case{head + "POLYGON ( POINT ( 1 2 3 ) ) )\n", right_paren_expected, 1106},
        failure_case{head + "POLYGON ( POINT 1 2 ) )\n", left_paren_expected, 1504},
        failure_case{head + "POLYGON ( POINT ( 0 0 ) POINT ( 1 0 ) POINT ( 1 1 ) RADIUS 1 ) )\n", undefined_parameter,
                     1107},
        failure_case{head + "POLYGON ( POINT ( 0 0 ) POINT ( 1 0 )\n", undefined_parameter, 1107},
        // shapes outside a pattern
        failure_case{"CIRCLE ( RADIUS 1 )\n" + a_sphere, syntax_error, 207},
        // references
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 1 PATTERN stripes )\n"
                     "PATTERN ( X_SIZE 1 Y_SIZE 1 NAME stripes CIRCLE ( RADIUS 1 ) )\n",
                     pattern_not_found, 1101},
        failure_case{head + "CIRCLE ( RADIUS 1 ) )\nSPHERE ( POS ( 0 0 0 ) RADIUS 1 REMOVE q )\n", pattern_not_found,
                     1101}));

} // namespace
} // namespace lumivex
