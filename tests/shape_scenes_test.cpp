// Whole renders of the flat kinds and the quadratic surfaces.
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

// A 21 × 21 image with square pixels, looking along +z from (0, 0, −10) at a
// black sky; seen from there, world +x runs to the left of the picture.
// Objects are lit by their ambient term alone.
std::string square_view(const std::string& body)
{
    return "DEFAULT ( X_RES 21 Y_RES 21 ASPECT 0.857142857142857 DITHER 0 )\n"
           "SKY ( ZENITH ( 0 0 0 ) HORIZ ( 0 0 0 ) )\n"
           "OBSERVER ( POS ( 0 0 -10 ) LOOKAT ( 0 0 0 ) )\n"
           "FILE_NAME VIEW.TGA\n" +
           body;
}

// The picture as rows of '#' (some red) and '.' (black).
std::string red_mask(const run_result& r)
{
    const std::string& f = r.files.at("VIEW.TGA");
    std::string mask;
    for (int row = 0; row < 21; ++row) {
        for (int column = 0; column < 21; ++column)
            mask += f.at(18 + 3 * (21 * row + column) + 2) != 0 ? '#' : '.';
        mask += '\n';
    }
    return mask;
}

// The mask of the pixels (row, column) for which on_line holds.
template <typename Predicate>
std::string mask_where(Predicate on_line)
{
    std::string mask;
    for (int row = 0; row < 21; ++row) {
        for (int column = 0; column < 21; ++column)
            mask += on_line(row, column) ? '#' : '.';
        mask += '\n';
    }
    return mask;
}

TEST(ShapeScenes, a_thin_cylinder_renders_with_its_axis_along_dir)
{
    const std::string diagonal = mask_where([](int r, int c) { return r == c; });
    const struct {
        const char* dir;
        std::string expected;
    } cases[] = {
        {"( 0 1 0 )", mask_where([](int, int c) { return c == 10; })},
        {"( 1 0 0 )", mask_where([](int r, int) { return r == 10; })},
        // up and toward +x: to the upper left of the picture
        {"( 1 1 0 )", diagonal},
        {"( 2 2 0 )", diagonal},
        {"( 1 -1 0 )", mask_where([](int r, int c) { return r + c == 20; })},
        // a negative x component turns it as its mirror image in x would
        {"( -1 1 0 )", diagonal},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(square_view(
            std::string("QUADRATIC ( POS ( 0 0 0 ) A 1 B 0 C 1 D 0.04 YMIN -20 YMAX 20 DIR ") + c.dir +
            " AMB ( 1 1 1 ) DIFF ( 1 0 0 ) )\n"));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(red_mask(r), c.expected) << "DIR " << c.dir;
    }
}

TEST(ShapeScenes, flat_shapes_cover_the_pixels_they_face)
{
    // at z = 0 a pixel is 2/3 of a world unit; edges 3.5 pixels long end
    // between pixel rays, while the edges through loc lie on the central ones
    const std::string p = "2.3333333333";
    const run_result r = run_scene(square_view(
        "PARALLELOGRAM ( POS ( 0 0 0 ) V1 ( " + p + " 0 0 ) V2 ( 0 " + p + " 0 ) AMB ( 1 1 1 ) DIFF ( 1 0 0 ) )\n"
        "TRIANGLE ( POS ( 0 0 0 ) V1 ( -" + p + " 0 0 ) V2 ( 0 -" + p + " 0 ) AMB ( 1 1 1 ) DIFF ( 1 0 0 ) )\n"));
    ASSERT_EQ(r.status, 0) << r.out;
    // the square lies up and to the left of the centre, the triangle down and
    // to the right; both include the central row and column
    const std::string expected = mask_where([](int row, int column) {
        const int up = 10 - row, left = 10 - column;
        const bool square = up >= 0 && up <= 3 && left >= 0 && left <= 3;
        const bool triangle = up <= 0 && left <= 0 && -up - left <= 3;
        return square || triangle;
    });
    EXPECT_EQ(red_mask(r), expected);
}

TEST(ShapeScenes, bounding_boxes_around_each_kind_change_no_pixel)
{
    const std::string shapes[] = {
        "PARALLELOGRAM ( POS ( -3 -3 2 ) V1 ( 2 0.5 0 ) V2 ( 0.3 2 1 ) AMB ( 1 1 1 ) DIFF ( 1 0 0 ) )\n",
        "TRIANGLE ( POS ( 1 -3 1 ) V1 ( 2 0 -1 ) V2 ( 0.5 2.5 0 ) AMB ( 1 1 1 ) DIFF ( 0 1 0 ) )\n",
        "SMOOTH_TRIANGLE ( POS ( -1 -1 4 ) V1 ( 2 0.5 0 ) V2 ( 0 1.5 0 ) NPOS ( 0 0 -1 ) NV1 ( 1 0 -1 ) "
        "NV2 ( 0 1 -1 ) AMB ( 1 1 1 ) DIFF ( 0.5 0 0 ) )\n",
        "RING ( POS ( -2 2 0 ) V1 ( 1 0 1 ) V2 ( 0 1 0 ) RAD_1 0.5 RAD_2 1.5 AMB ( 1 1 1 ) DIFF ( 0 0 1 ) )\n",
        "QUADRATIC ( POS ( 2 2 0 ) A 1 B 0 C 1 D 0.25 YMIN -2 YMAX 2 DIR ( 1 2 1 ) AMB ( 1 1 1 ) DIFF ( 1 1 0 ) )\n",
        "QUADRATIC ( POS ( 0 0 3 ) A 1 B 4 C 1 D 1 XMIN -0.5 AMB ( 1 1 1 ) DIFF ( 0 1 1 ) )\n",
        // a ring with skew directions is an ellipse that reaches past RAD_2
        "RING ( POS ( 3.5 0.5 0 ) V1 ( 1 0 0 ) V2 ( 0.9 0.4358899 0 ) RAD_1 0 RAD_2 1.2 AMB ( 1 1 1 ) "
        "DIFF ( 1 0 1 ) )\n",
        // a tube lying along x, whose box in its own frame is tight across the axis
        "QUADRATIC ( POS ( -3 -4 0 ) A 1 B 0 C 1 D 0.36 XMIN -0.6 XMAX 0.6 YMIN -2.5 YMAX 2.5 ZMIN -0.6 "
        "ZMAX 0.6 DIR ( 1 0.2 0 ) AMB ( 1 1 1 ) DIFF ( 0.5 0.5 1 ) )\n",
    };
    std::string bare, boxed = "BEGIN_BBOX\n";
    for (const std::string& shape : shapes) {
        bare += shape;
        boxed += "BEGIN_BBOX\n" + shape + "END_BBOX\n";
    }
    boxed += "END_BBOX\n";
    const run_result plain = run_scene(square_view(bare));
    const run_result grouped = run_scene(square_view(boxed));
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(grouped.status, 0) << grouped.out;
    EXPECT_EQ(plain.files.at("VIEW.TGA"), grouped.files.at("VIEW.TGA"));
    // every kind shows, each in its own colour
    std::set<std::string> colors;
    const std::string& f = plain.files.at("VIEW.TGA");
    for (std::size_t i = 18; i < f.size(); i += 3)
        colors.insert(f.substr(i, 3));
    EXPECT_EQ(colors.size(), 9u);
}

// A lamp, a pattern, a hole and a mirror on a face in the plane z = 1: with
// the plane's own normal at every corner, a smooth triangle must give the
// plain one's bytes, statistics included.
std::string lit_face(const std::string& face)
{
    return "DEFAULT ( X_RES 33 Y_RES 27 )\nFILE_NAME F.TGA\n"
           "OBSERVER ( POS ( 0.5 0.3 -6 ) LOOKAT ( 0 0 1 ) )\n"
           "SKY ( ZENITH ( 0.1 0.2 0.9 ) HORIZ ( 0.9 0.9 1 ) )\n"
           "LAMP ( POS ( 3 4 -5 ) RADIUS 1 DIST 12 )\n"
           "PATTERN ( NAME dots X_SIZE 0.6 Y_SIZE 0.6 CIRCLE ( RADIUS 0.2 DIFF ( 1 0 0 ) ) )\n"
           "PATTERN ( NAME holes X_SIZE 0.9 Y_SIZE 0.7 RECTANGLE ( START_X 0 START_Y 0 END_X 0.2 END_Y 0.3 ) )\n"
           "SPHERE ( POS ( 0 0 3 ) RADIUS 1.5 DIFF ( 0.2 0.8 0.2 ) )\n" +
           face + " ( POS ( -2 -2 1 ) V1 ( 4 0 0 ) V2 ( 0.5 4 0 )" +
           (face == "SMOOTH_TRIANGLE" ? " NPOS ( 0 0 -1 ) NV1 ( 0 0 -3 ) NV2 ( 0 0 -0.5 )" : "") +
           " PATTERN dots REMOVE holes XMULT 0.5 MIRROR ( 0.3 0.3 0.3 ) REFLECT 0.5 SREFLECT 10 )\n";
}

TEST(ShapeScenes, a_smooth_triangle_with_its_planes_normal_renders_the_plain_triangles_bytes)
{
    const run_result plain = run_scene(lit_face("TRIANGLE"));
    const run_result smooth = run_scene(lit_face("SMOOTH_TRIANGLE"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(smooth.status, plain.status);
    EXPECT_EQ(smooth.out, plain.out);
    EXPECT_EQ(smooth.files, plain.files);
}

TEST(ShapeScenes, corner_normals_change_the_shading_but_not_the_outline)
{
    // lit from straight ahead: a plain face takes a few shades, a smooth one
    // whose normals lean outward darkens all the way toward its corners
    const std::string view = square_view("LAMP ( POS ( 0 0 -10 ) RADIUS 1 DIST 10 )\n");
    const std::string corners = " ( POS ( -3 -3 0 ) V1 ( 6 0 0 ) V2 ( 0 6 0 )";
    const run_result plain = run_scene(view + "TRIANGLE" + corners + " DIFF ( 1 0 0 ) )\n");
    const run_result smooth = run_scene(view + "SMOOTH_TRIANGLE" + corners +
                                        " NPOS ( -1 -1 -1 ) NV1 ( 1 -1 -1 ) NV2 ( -1 1 -1 ) DIFF ( 1 0 0 ) )\n");
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(smooth.status, 0) << smooth.out;
    EXPECT_EQ(red_mask(smooth), red_mask(plain));
    auto reds = [](const run_result& r) {
        std::set<char> values;
        const std::string& f = r.files.at("VIEW.TGA");
        for (std::size_t i = 18; i < f.size(); i += 3)
            if (f[i + 2] != 0)
                values.insert(f[i + 2]);
        return values.size();
    };
    EXPECT_GT(reds(smooth), 3 * reds(plain)) << reds(plain);
}

} // namespace
} // namespace lumivex
