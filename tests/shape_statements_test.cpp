// The PARALLELOGRAM, TRIANGLE, SMOOTH_TRIANGLE, RING and QUADRATIC statements.
#include "base/report.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"

#include "scene_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace lumivex {
namespace {

using namespace lumivex::testing;



// Feeds statement text through the scene reader and checks which fields of the resulting object
// each parameter lands in. GoogleTest builds a new fixture for each test, so the defaults, the
// arena and the object count start afresh and no test sees another's shapes. The tests call read
// and then walk g.scene.world, while the table at the end pairs malformed text with the kind and
// location of the fatal stop it must cause. Several object fields change meaning with the kind of
// shape, so the expected values here also record that layout.
class shape_statements : public ::testing::Test, protected scene_text {};

// The second statement uses the longer spellings and gives VECT2 before VECT1, so values must be
// stored by parameter name, not by position.
TEST_F(shape_statements, parallelogram_and_triangle_take_a_corner_and_two_edges)
{
    read("PARALLELOGRAM ( POS ( 1 2 3 ) V1 ( 4 0 0 ) V2 ( 0 5 0 ) )\n"
         "TRIANGLE ( LOCATION ( -1 -2 -3 ) VECT2 ( 0 0 7 ) VECT1 ( 0 6 0 ) DIFF ( 0 0 0 ) NAME tri )\n");
    // New objects go to the front of the world list: the TRIANGLE, read last, comes first and its
    // next is the PARALLELOGRAM. The assertions end the test before a null pointer could be
    // followed.
    const object* triangle = g.scene.world;
    ASSERT_NE(triangle, nullptr);
    const object* parallelogram = triangle->next;
    ASSERT_NE(parallelogram, nullptr);

    EXPECT_EQ(parallelogram->type, PARALLELOGRAM);
    EXPECT_EQ(values_of(parallelogram->loc), (reals{1, 2, 3}));
    EXPECT_EQ(values_of(parallelogram->vect1), (reals{4, 0, 0}));
    EXPECT_EQ(values_of(parallelogram->vect2), (reals{0, 5, 0}));
    // Flat shapes with two edges leave vect3, lower and upper at zero. Other kinds reuse these
    // fields: a smooth triangle for its corner normals, a ring for its radii, a quadratic for its
    // box.
    EXPECT_EQ(values_of(parallelogram->vect3), (reals{0, 0, 0}));
    EXPECT_EQ(values_of(parallelogram->lower), (reals{0, 0, 0}));
    EXPECT_EQ(values_of(parallelogram->upper), (reals{0, 0, 0}));
    EXPECT_EQ(parallelogram->xmult, 1.0);
    // No DIFF was given, so the colour comes from the scene defaults. The triangle's own DIFF of 0
    // must not reach back to this object.
    EXPECT_EQ(parallelogram->attr.diff.red, 255);

    EXPECT_EQ(triangle->type, TRIANGLE);
    EXPECT_EQ(values_of(triangle->loc), (reals{-1, -2, -3}));
    EXPECT_EQ(values_of(triangle->vect1), (reals{0, 6, 0}));
    EXPECT_EQ(values_of(triangle->vect2), (reals{0, 0, 7}));
    EXPECT_EQ(triangle->attr.diff.red, 0);
    // Names are stored in upper case, so "tri" is kept as "TRI".
    EXPECT_STREQ(triangle->name, "TRI");
    EXPECT_EQ(g.scene.n_objects, 2);
}

// NPOS ( 3 0 4 ) has length 5 and becomes (0.6, 0, 0.8). The vectors are compared exactly, so a
// change in how the length is divided out can fail here through rounding alone: 3 times a rounded
// 1/5 is not the double 0.6.
TEST_F(shape_statements, a_smooth_triangle_keeps_unit_normals_at_its_corners)
{
    read("SMOOTH_TRIANGLE ( NV2 ( 0 0 -2 ) POS ( 1 2 3 ) V1 ( 4 0 0 ) V2 ( 0 5 0 ) NPOS ( 3 0 4 ) "
         "NV1 ( 0 0.5 0 ) AMB ( 0 0 0 ) NAME s )\n"
         "smooth_triangle ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) NPOS ( 0 0 0 ) NV1 ( 0 0 1 ) NV2 ( 0 0 1 ) )\n");
    const object* second = g.scene.world;
    const object* first = second->next;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, SMOOTH_TRIANGLE);
    EXPECT_EQ(values_of(first->loc), (reals{1, 2, 3}));
    EXPECT_EQ(values_of(first->vect1), (reals{4, 0, 0}));
    EXPECT_EQ(values_of(first->vect2), (reals{0, 5, 0}));
    // the normals at POS, POS + V1 and POS + V2, made unit length
    EXPECT_EQ(values_of(first->vect3), (reals{0.6, 0, 0.8}));
    // For this kind lower and upper are no box: lower holds NV1, ( 0 0.5 0 ) scaled to (0, 1, 0),
    // and upper holds NV2, ( 0 0 -2 ) scaled to (0, 0, -1). Code that reads these fields as bounds
    // must look at the type first.
    EXPECT_EQ(values_of(first->lower), (reals{0, 1, 0}));
    EXPECT_EQ(values_of(first->upper), (reals{0, 0, -1}));
    EXPECT_EQ(first->attr.amb.red, 0);
    EXPECT_STREQ(first->name, "S");
    // a zero normal stays zero
    EXPECT_EQ(values_of(second->vect3), (reals{0, 0, 0}));
    EXPECT_EQ(g.scene.n_objects, 2);
}

// Scaling V1 and V2 to unit length discards their size, so the extent of a ring rests on its
// radii: RAD_1 in vect3.x and RAD_2 in vect3.y, whichever is written first.
TEST_F(shape_statements, a_ring_has_unit_directions_and_its_radii_in_vect3)
{
    read("RING ( POS ( 0 0 0 ) V1 ( 2 0 0 ) V2 ( 0 0 3 ) RAD_1 1 RAD_2 2 )\n"
         "RING ( LOC ( 1 1 1 ) VECT1 ( 0 0 0 ) VECT2 ( 3 4 0 ) RAD_2 1 RAD_1 5 )\n");
    const object* second = g.scene.world;
    const object* first = second->next;
    EXPECT_EQ(first->type, RING);
    EXPECT_EQ(values_of(first->vect1), (reals{1, 0, 0}));
    EXPECT_EQ(values_of(first->vect2), (reals{0, 0, 1}));
    EXPECT_EQ(values_of(first->vect3), (reals{1, 2, 0}));
    // the radii are not compared, and a zero direction stays zero
    EXPECT_EQ(values_of(second->vect3), (reals{5, 1, 0}));
    // Dividing by a zero length would give NaN, which compares unequal even to itself, so this
    // check also catches a missing test for zero.
    EXPECT_EQ(values_of(second->vect1), (reals{0, 0, 0}));
    EXPECT_EQ(values_of(second->vect2), (reals{0.6, 0.8, 0}));
    EXPECT_EQ(g.scene.n_objects, 2);
}

TEST_F(shape_statements, a_quadratic_starts_with_a_box_of_ten_and_an_upright_dir)
{
    read("QUADRATIC ( POS ( 1 2 3 ) A 1 B -2 C 0.5 D -4 )\n");
    const object* q = g.scene.world;
    EXPECT_EQ(q->type, QUADRATIC);
    EXPECT_EQ(values_of(q->loc), (reals{1, 2, 3}));
    // A, B and C go to vect2 and D to cterm, for the surface A·x² + B·y² + C·z² = D. With A 1, B
    // 0, C 1, D 1 that is the cylinder x² + z² = 1. Negative coefficients are valid, unlike
    // negative radii.
    EXPECT_EQ(values_of(q->vect2), (reals{1, -2, 0.5}));
    EXPECT_EQ(q->cterm, -4);
    // The box stays at ±10 although POS is ( 1 2 3 ): reading does not shift the bounds by the
    // position.
    EXPECT_EQ(values_of(q->lower), (reals{-10, -10, -10}));
    EXPECT_EQ(values_of(q->upper), (reals{10, 10, 10}));
    EXPECT_EQ(values_of(q->vect1), (reals{0, 1, 0}));
    EXPECT_EQ(values_of(q->vect3), (reals{0, 0, 0}));
    EXPECT_EQ(g.scene.n_objects, 1);
}

TEST_F(shape_statements, quadratic_bounds_and_dir_are_kept_as_given)
{
    // DIR is made unit length only by the prepare pass; a minimum above its
    // maximum is accepted
    read("QUADRATIC ( D 1 C 3 B 2 A 1 POSITION ( 0 0 0 ) XMIN 5 XMAX -5 YMIN -1 YMAX 2.5 ZMIN abc ZMAX 1E1 "
         "DIR ( 0 3 4 ) )\n");
    const object* q = g.scene.world;
    EXPECT_EQ(values_of(q->vect2), (reals{1, 2, 3}));
    EXPECT_EQ(q->cterm, 1);
    // A bound that is not a number, ZMIN abc, reads as 0 and does not stop the reader; it replaces
    // the starting -10.
    EXPECT_EQ(values_of(q->lower), (reals{5, -1, 0}));
    EXPECT_EQ(values_of(q->upper), (reals{-5, 2.5, 10}));
    EXPECT_EQ(values_of(q->vect1), (reals{0, 3, 4}));
}

// Each body holds every parameter its statement requires but no parentheses, so a case can append
// one bad parameter or leave out the closing one, and that alone causes the stop.
const std::string edges = " POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 )";
// Built from edges, which must stay defined above it: strings at namespace scope are initialised
// from top to bottom within a file.
const std::string smooth_body = edges + " NPOS ( 0 0 1 ) NV1 ( 0 0 1 ) NV2 ( 0 0 1 )";
const std::string ring_body = " POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 1 RAD_2 2";
const std::string quadratic_body = " POS ( 0 0 0 ) A 1 B 1 C 1 D 1";

// Each statement has its own pair of locations, such as 227 for an unknown parameter and 228 for a
// missing one in PARALLELOGRAM, while 1502, 1504 and 1505 are shared by several kinds. A body that
// ends in a line feed without its closing parenthesis counts as an unknown parameter, not a
// missing one. Vectors with two or four components stop alike at 1505. A parameter valid for one
// kind is unknown to another: DIR fails in RING, and V1 in QUADRATIC, although vect1 is where DIR
// is stored.
INSTANTIATE_TEST_SUITE_P(
    shape_statements, statement_failure,
    ::testing::Values(
        // PARALLELOGRAM
        failure_case{"PARALLELOGRAM (" + edges + " RADIUS 1 )\n", undefined_parameter, 227},
        failure_case{"PARALLELOGRAM (" + edges + " V3 ( 0 0 1 ) )\n", undefined_parameter, 227},
        failure_case{"PARALLELOGRAM (" + edges + "\n", undefined_parameter, 227},
        failure_case{"PARALLELOGRAM ( POS ( 0 0 0 ) V1 ( 1 0 0 ) )\n", too_few_parameters, 228},
        failure_case{"PARALLELOGRAM ( V1 ( 1 0 0 ) V2 ( 0 1 0 ) )\n", too_few_parameters, 228},
        failure_case{"PARALLELOGRAM ( POS ( 0 0 0 ) V2 ( 0 1 0 ) )\n", too_few_parameters, 228},
        failure_case{"PARALLELOGRAM POS ( 0 0 0 )\n", left_paren_expected, 1504},
        failure_case{"PARALLELOGRAM ( POS ( 0 0 0 ) V1 ( 1 0 ) V2 ( 0 1 0 ) )\n", illegal_vector_structure, 1505},
        // TRIANGLE
        failure_case{"TRIANGLE (" + edges + " RAD_1 1 )\n", undefined_parameter, 219},
        failure_case{"TRIANGLE (" + edges + "\n", undefined_parameter, 219},
        // cut off after a whole word with no line feed: judged by the mask alone
        failure_case{"TRIANGLE ( POS ( 0 0 0 ) V1 ( 1 0 0 ) XMULT 2", too_few_parameters, 220},
        failure_case{"TRIANGLE ( POS ( 0 0 0 ) V2 ( 0 1 0 ) )\n", too_few_parameters, 220},
        failure_case{"TRIANGLE ( V1 ( 1 0 0 ) V2 ( 0 1 0 ) )\n", too_few_parameters, 220},
        // SMOOTH_TRIANGLE
        failure_case{"SMOOTH_TRIANGLE (" + smooth_body + " RAD_1 1 )\n", undefined_parameter, 213},
        failure_case{"SMOOTH_TRIANGLE (" + smooth_body + " N1 ( 0 0 1 ) )\n", undefined_parameter, 213},
        failure_case{"SMOOTH_TRIANGLE (" + smooth_body + "\n", undefined_parameter, 213},
        failure_case{"SMOOTH_TRIANGLE (" + edges + " )\n", too_few_parameters, 215},
        failure_case{"SMOOTH_TRIANGLE (" + edges + " NPOS ( 0 0 1 ) NV1 ( 0 0 1 ) )\n", too_few_parameters, 215},
        failure_case{"SMOOTH_TRIANGLE (" + edges + " NPOS ( 0 0 1 ) NV2 ( 0 0 1 ) )\n", too_few_parameters, 215},
        failure_case{"SMOOTH_TRIANGLE (" + edges + " NV1 ( 0 0 1 ) NV2 ( 0 0 1 ) )\n", too_few_parameters, 215},
        failure_case{"SMOOTH_TRIANGLE ( V1 ( 1 0 0 ) V2 ( 0 1 0 ) NPOS ( 0 0 1 ) NV1 ( 0 0 1 ) NV2 ( 0 0 1 ) )\n",
                     too_few_parameters, 215},
        failure_case{"SMOOTH_TRIANGLE (" + edges + " NPOS ( 0 0 1 ) NV1 ( 0 0 1 ) NV2 ( 0 0 1 1 ) )\n",
                     illegal_vector_structure, 1505},
        failure_case{"SMOOTH_TRIANGLE NPOS ( 0 0 1 )\n", left_paren_expected, 1504},
        // RING
        failure_case{"RING (" + ring_body + " RADIUS 1 )\n", undefined_parameter, 224},
        failure_case{"RING (" + ring_body + " DIR ( 0 1 0 ) )\n", undefined_parameter, 224},
        failure_case{"RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 1 )\n", too_few_parameters, 225},
        failure_case{"RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_2 1 )\n", too_few_parameters, 225},
        failure_case{"RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) RAD_1 1 RAD_2 2 )\n", too_few_parameters, 225},
        failure_case{"RING ( V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 1 RAD_2 2 )\n", too_few_parameters, 225},
        failure_case{"RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 -1 RAD_2 2 )\n", parameter_negative,
                     1502},
        failure_case{"RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 1 RAD_2 -2 )\n", parameter_negative,
                     1502},
        // QUADRATIC
        failure_case{"QUADRATIC (" + quadratic_body + " E 1 )\n", undefined_parameter, 230},
        failure_case{"QUADRATIC (" + quadratic_body + " V1 ( 1 0 0 ) )\n", undefined_parameter, 230},
        failure_case{"QUADRATIC (" + quadratic_body + " RADIUS 1 )\n", undefined_parameter, 230},
        failure_case{"QUADRATIC (" + quadratic_body + "\n", undefined_parameter, 230},
        failure_case{"QUADRATIC ( POS ( 0 0 0 ) A 1 B 1 C 1 )\n", too_few_parameters, 231},
        failure_case{"QUADRATIC ( A 1 B 1 C 1 D 1 )\n", too_few_parameters, 231},
        failure_case{"QUADRATIC ( POS ( 0 0 0 ) B 1 C 1 D 1 )\n", too_few_parameters, 231},
        failure_case{"QUADRATIC ( POS ( 0 0 0 ) A 1 C 1 D 1 )\n", too_few_parameters, 231},
        failure_case{"QUADRATIC ( POS ( 0 0 0 ) A 1 B 1 D 1 )\n", too_few_parameters, 231},
        failure_case{"QUADRATIC (" + quadratic_body + " DIR ( 0 1 0 0 ) )\n", illegal_vector_structure, 1505},
        failure_case{"QUADRATIC (" + quadratic_body + " XMULT -1 )\n", parameter_negative, 1502}));

} // namespace
} // namespace lumivex
