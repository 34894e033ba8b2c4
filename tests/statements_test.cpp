/*
 * Feeds short scene texts to the reader and compares the records and settings left in g with
 * values worked out by hand. Texts that must succeed go through read; texts that must stop go
 * through read_fatal, either directly or as rows of the table that the shared statement_failure
 * test runs. A test that needs a second, untouched start makes another scene_text locally. The
 * expected numbers lean on two habits of the reader: fractions are cut off, not rounded, and new
 * objects and lamps go to the front of their lists.
 */
#include "scene/scene_reader.h"

#include "base/report.h"
#include "scene/settings.h"

#include "scene_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace lumivex {
namespace {

// Every scene needs an object at the top level; this one stands last.
const std::string a_sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";

using namespace lumivex::testing;

// GoogleTest builds a new fixture object for each TEST_F, so defaults and lists changed by one
// test do not reach the next. The protected base lets test bodies use read, read_fatal, g and
// warnings by their bare names.
class statement_reading : public ::testing::Test, protected scene_text {};



// Compares exactly, without a tolerance. A field left out of this list could change without the
// tests built on it noticing.
bool same_surface(const surface_info& a, const surface_info& b)
{
    return values_of(a.amb) == values_of(b.amb) && values_of(a.diff) == values_of(b.diff) &&
           values_of(a.mirror) == values_of(b.mirror) && values_of(a.trans) == values_of(b.trans) &&
           values_of(a.density) == values_of(b.density) && a.sreflect == b.sreflect && a.index == b.index &&
           a.fuzz == b.fuzz && a.reflect == b.reflect && a.dither == b.dither;
}

TEST_F(statement_reading, a_sphere_takes_its_centre_radius_and_the_defaults)
{
    read("SPHERE ( POS ( 1 2 3 ) RADIUS 2 )\n");
    const object* s = g.scene.world;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, SPHERE);
    EXPECT_EQ(values_of(s->loc), (reals{1, 2, 3}));
    // The radius is kept in vect1.x; the other two components stay zero.
    EXPECT_EQ(values_of(s->vect1), (reals{2, 0, 0}));
    EXPECT_EQ(values_of(s->vect2), (reals{0, 0, 0}));
    EXPECT_EQ(values_of(s->upper), (reals{0, 0, 0}));
    EXPECT_EQ(s->xmult, 1.0);
    EXPECT_EQ(s->ymult, 1.0);
    EXPECT_EQ(s->name, nullptr);
    EXPECT_EQ(s->pattern, nullptr);
    EXPECT_EQ(s->remove, nullptr);
    EXPECT_TRUE(same_surface(s->attr, g.scene.defaults));
    EXPECT_EQ(g.scene.n_objects, 1);
}

TEST_F(statement_reading, sphere_keywords_in_any_order_with_the_last_one_kept)
{
    // LOC and POSITION set the same field as POS, in either letter case. Repeats overwrite: radius
    // 1 gives way to 3, and the second AMB replaces all three components, not just the red.
    read("sphere ( name ball xmult 2 ymult 0 loc ( 9 9 9 ) radius 1 amb ( 1 1 1 ) "
         "position ( 4 5 6 ) AMB ( 0.5 0 0 ) RADIUS 3 )\n");
    const object* s = g.scene.world;
    EXPECT_STREQ(s->name, "BALL");
    EXPECT_EQ(values_of(s->loc), (reals{4, 5, 6}));
    EXPECT_EQ(s->vect1.x, 3.0);
    EXPECT_EQ(s->xmult, 2.0);
    EXPECT_EQ(s->ymult, 0.0);
    EXPECT_EQ(values_of(s->attr.amb), (components{127, 0, 0}));
}

TEST_F(statement_reading, defaults_change_only_the_statements_after_them)
{
    read(a_sphere + "DEFAULT ( AMB ( 0 0 0 ) )\n" + a_sphere);
    // The list runs newest first: world is the sphere read after DEFAULT, and its next is the
    // earlier one, still holding the start-up value 25.
    EXPECT_EQ(g.scene.world->attr.amb.red, 0);
    EXPECT_EQ(g.scene.world->next->attr.amb.red, 25);
}

// Each attribute clause, applied through DEFAULT, changes its own field and no other.
struct clause_case {
    const char* clause;
    // Makes the same change by hand on a copy of the start-up attributes, so the comparison covers
    // the untouched fields too.
    void (*expect)(surface_info& attr);
};

TEST_F(statement_reading, each_attribute_clause_sets_its_field)
{
    // Color parts, FUZZ and REFLECT are scaled by 255 and cut off: 0.5 gives 127.5 and so 127,
    // 0.999 gives 254. DENSITY is kept as given, even when negative. DITHER drops its fraction and
    // wraps in 16 bits: 40000 − 65536 = −25536.
    const clause_case cases[] = {
        {"AMB ( 1 1 1 )", [](surface_info& a) { a.amb = {255, 255, 255}; }},
        {"DIFF ( 0.5 0.6 0 )", [](surface_info& a) { a.diff = {127, 152, 0}; }},
        {"MIRROR ( 0.1 0 1 )", [](surface_info& a) { a.mirror = {25, 0, 255}; }},
        {"TRANS ( 0.999 0 0 )", [](surface_info& a) { a.trans = {254, 0, 0}; }},
        {"DENSITY ( -1 0 2 )", [](surface_info& a) { a.density = {-1, 0, 2}; }},
        {"FUZZ 0.5", [](surface_info& a) { a.fuzz = 127; }},
        {"INDEX 0", [](surface_info& a) { a.index = 0.0; }},
        {"DITHER 2.9", [](surface_info& a) { a.dither = 2; }},
        {"DITHER 40000", [](surface_info& a) { a.dither = -25536; }},
        {"SREFLECT 4", [](surface_info& a) { a.sreflect = 4.0; }},
        {"REFLECT 1", [](surface_info& a) { a.reflect = 255; }},
        {"REFLECT 1 REFLECT 0.5", [](surface_info& a) { a.reflect = 127; }},
    };
    for (const clause_case& c : cases) {
        // One reader per clause, since a DEFAULT persists and would carry its change into the next
        // case.
        scene_text fresh;
        fresh.read(std::string("DEFAULT ( ") + c.clause + " )\n" + a_sphere);
        // the fixture reads nothing, so its defaults are those of start-up
        surface_info expected = g.scene.defaults;
        c.expect(expected);
        EXPECT_TRUE(same_surface(fresh.g.scene.defaults, expected)) << c.clause;
        EXPECT_TRUE(same_surface(fresh.g.scene.world->attr, expected)) << c.clause;
    }
}

TEST_F(statement_reading, default_sets_the_image_settings)
{
    // 64.5 loses its fraction, and 32767 is the largest resolution accepted; 32768 stands in the
    // failure table.
    read("DEFAULT ( X_RES 64.5 Y_RES 32767 ASPECT 0 THRESHOLD 0.5 NO_SHADOW NO_LAMP )\n" + a_sphere);
    EXPECT_EQ(g.image.x_res, 64);
    EXPECT_EQ(g.image.y_res, 32767);
    EXPECT_EQ(g.image.aspect, 0.0);
    EXPECT_EQ(g.scene.threshold, 0.5);
    EXPECT_EQ(g.scene.threshold_int, 25);
    EXPECT_EQ(g.scene.shadows, 0);
}

TEST_F(statement_reading, a_lamp_is_white_and_lights_with_full_diffuse)
{
    // The first lamp asks for a black DIFF, yet 255 is expected below: the clause is accepted but
    // does not dim a lamp. It gives no AMB, so its white is the lamp's own default.
    read("LAMP ( POS ( 0 10 0 ) RADIUS 1 DIST 20 DIFF ( 0 0 0 ) )\n"
         "LAMP ( AMB ( 0.5 0.5 0.5 ) LOC ( 1 1 1 ) DIST 2 RADIUS 0 )\n" +
         a_sphere);
    ASSERT_NE(g.scene.lamps, nullptr);
    // Lamps are linked newest first as well, so the head is the second lamp of the text.
    const object* second = g.scene.lamps;
    const object* first = second->next;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->type, LAMP);
    EXPECT_EQ(values_of(first->loc), (reals{0, 10, 0}));
    // RADIUS goes to vect1.x and DIST to vect1.y.
    EXPECT_EQ(values_of(first->vect1), (reals{1, 20, 0}));
    EXPECT_EQ(values_of(first->attr.amb), (components{255, 255, 255}));
    EXPECT_EQ(values_of(first->attr.diff), (components{255, 255, 255}));
    EXPECT_EQ(first->xmult, 0.0);
    EXPECT_EQ(values_of(second->attr.amb), (components{127, 127, 127}));
    EXPECT_EQ(g.scene.n_lamps, 2);
    // Lamps stay out of the object list and out of its count.
    EXPECT_EQ(g.scene.world->next, nullptr);
    EXPECT_EQ(g.scene.n_objects, 1);
}

TEST_F(statement_reading, the_last_observer_is_kept_with_its_direction_unnormalised)
{
    // The second OBSERVER gives no UP and must get the y axis, so nothing carries over from the
    // one it replaces. Its direction is LOOKAT − POS = (0, 0, 0) − (0, 0, −10), kept at length 10.
    read("OBSERVER ( POS ( 1 1 1 ) LOOKAT ( 2 2 2 ) UP ( 0 0 1 ) )\n"
         "DEFAULT ( DITHER 9 )\n"
         "OBSERVER ( POS ( 0 0 -10 ) LOOKAT ( 0 0 0 ) )\n" +
         a_sphere);
    const object* o = g.scene.observer;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type, OBSERVER);
    EXPECT_EQ(values_of(o->loc), (reals{0, 0, -10}));
    EXPECT_EQ(values_of(o->vect1), (reals{0, 0, 10}));
    EXPECT_EQ(values_of(o->vect2), (reals{0, 1, 0}));
    EXPECT_EQ(o->attr.dither, 9);
}

TEST_F(statement_reading, sky_colors_stay_until_a_sky_sets_them_again)
{
    // The colors live in the scene and not in the sky record, so a SKY without color clauses
    // leaves them alone.
    read("SKY ( ZENITH ( 0 0 1 ) HORIZ ( 1 1 1 ) )\nSKY ( DITHER 5 )\n" + a_sphere);
    EXPECT_EQ(values_of(g.scene.zenith), (components{0, 0, 255}));
    EXPECT_EQ(values_of(g.scene.horizon), (components{255, 255, 255}));
    ASSERT_NE(g.scene.sky, nullptr);
    EXPECT_EQ(g.scene.sky->type, SKY);
    EXPECT_EQ(g.scene.sky->attr.dither, 5);

    scene_text later;
    // HORIZON is another spelling of HORIZ. No statement gives a zenith, so the start-up black
    // shows.
    later.read("SKY ( HORIZON ( 0.5 0 0 ) )\nSKY ( )\n" + a_sphere);
    EXPECT_EQ(values_of(later.g.scene.horizon), (components{127, 0, 0}));
    EXPECT_EQ(values_of(later.g.scene.zenith), (components{0, 0, 0}));
    EXPECT_EQ(later.g.scene.sky->attr.dither, 3);
}

TEST_F(statement_reading, single_value_statements)
{
    // File names are turned to upper case like other words, and the later one wins.
    read("FOC_LENGTH 35.5\nFILE_NAME first.raw\nFILE_NAME out.tga\n" + a_sphere);
    EXPECT_EQ(g.image.foc_length, 35.5);
    EXPECT_STREQ(g.image.file_name, "OUT.TGA");

    scene_text zero;
    zero.read("FOC_LENGTH 0\n" + a_sphere);
    EXPECT_EQ(zero.g.image.foc_length, 0.0);
}

TEST_F(statement_reading, obsolete_statements_warn_and_read_on)
{
    read(a_sphere + "\nFIRST_SCAN 10\nLAST_SCAN 20 " + a_sphere);
    EXPECT_EQ(warnings.str(), "\nInput line number 3\nWarning: obsolete option\n (FIRST_SCAN)\n"
                              "\nInput line number 4\nWarning: obsolete option\n (LAST_SCAN)\n");
    EXPECT_EQ(g.scene.n_objects, 2);

    scene_text negative;
    const fatal_stop stop = negative.read_fatal("FIRST_SCAN -1\n" + a_sphere);
    EXPECT_EQ(stop.location, 1502);
    // The warning is written before the number is checked, so it is there even though the read
    // then stops.
    EXPECT_EQ(negative.warnings.str(), "\nInput line number 1\nWarning: obsolete option\n (FIRST_SCAN)\n");
}

// The location is the number of the check that stopped, not a line of the text. An undefined
// parameter has one per statement: 211 in SPHERE, 214 in LAMP, 216 in OBSERVER, 222 in SKY, 209 in
// DEFAULT. Checks on single values are shared, so the negative numbers here all give 1502.
INSTANTIATE_TEST_SUITE_P(
    statement_reading, statement_failure,
    ::testing::Values(
        // SPHERE
        failure_case{"SPHERE ( RADIUS 2 )\n", too_few_parameters, 212},
        failure_case{"SPHERE ( POS ( 0 0 0 ) )\n", too_few_parameters, 212},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 2 SIZE 3 )\n", undefined_parameter, 211},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 2 PATTERN dots )\n", pattern_not_found, 1101},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 2 REMOVE dots )\n", pattern_not_found, 1101},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 2 LOOKAT ( 0 0 0 ) )\n", undefined_parameter, 211},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 2\n", undefined_parameter, 211},
        failure_case{"SPHERE ( RADIUS 2", too_few_parameters, 212},
        failure_case{"SPHERE RADIUS 2 )\n", left_paren_expected, 1504},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS -1 )\n", parameter_negative, 1502},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 1 XMULT -1 )\n", parameter_negative, 1502},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 1 SREFLECT -1 )\n", parameter_negative, 1502},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 1 DIFF ( 1 1 ) X )\n", illegal_color_triple, 1506},
        failure_case{"SPHERE ( POS ( 0 0 0 ) RADIUS 1 AMB ( 2 0 0 ) )\n", illegal_color_value, 1501},
        failure_case{"SPHERE ( POS ( 0 0 0 0 ) RADIUS 1 )\n", illegal_vector_structure, 1505},
        // LAMP
        failure_case{"LAMP ( POS ( 0 10 0 ) RADIUS 1 )\n", programmer_confusion, 241},
        failure_case{"LAMP ( POS ( 0 10 0 ) RADIUS 1 DIST 2 PATTERN dots )\n", undefined_parameter, 214},
        failure_case{"LAMP ( POS ( 0 10 0 ) RADIUS 1 DIST 2 NAME l )\n", undefined_parameter, 214},
        failure_case{"LAMP ( POS ( 0 10 0 ) RADIUS 1 DIST -2 )\n", parameter_negative, 1502},
        failure_case{"LAMP POS ( 0 10 0 )\n", left_paren_expected, 1504},
        // OBSERVER
        failure_case{"OBSERVER ( POS ( 0 0 -10 ) )\n", too_few_parameters, 217},
        failure_case{"OBSERVER ( POS ( 0 0 -10 ) LOOKAT ( 0 0 0 ) AMB ( 1 1 1 ) )\n", undefined_parameter, 216},
        // SKY
        failure_case{"SKY ( SIZE 1 )\n", undefined_parameter, 222},
        failure_case{"SKY ( ZENITH ( 1 1 1 1 ) )\n", illegal_color_triple, 1506},
        // DEFAULT
        failure_case{"DEFAULT ( SIZE 2 )\n", undefined_parameter, 209},
        failure_case{"DEFAULT ( NO_SHADOW\n", undefined_parameter, 209},
        failure_case{"DEFAULT ( X_RES 32768 )\n", illegal_parameter, 210},
        failure_case{"DEFAULT ( Y_RES 1E999 )\n", illegal_parameter, 210},
        failure_case{"DEFAULT ( X_RES -1 )\n", parameter_negative, 1502},
        failure_case{"DEFAULT ( INDEX -1 )\n", parameter_negative, 1502},
        // single values
        failure_case{"FOC_LENGTH -1\n", parameter_negative, 1502},
        failure_case{"LAST_SCAN -5\n", parameter_negative, 1502}));

TEST_F(statement_reading, the_report_names_the_line_of_the_failing_word)
{
    read_fatal(a_sphere + "SPHERE (\n POS ( 0 0 0 )\n SIZE 3\n)\n");
    EXPECT_EQ(g.line_no, 4);
}

} // namespace
} // namespace lumivex
