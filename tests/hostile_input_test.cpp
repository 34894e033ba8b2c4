// Input from anywhere: truncated, garbage, huge, degenerate.  Every case ends
// with a complete run or the system's own fatal report, never a crash, a hang
// or undefined behaviour (the sanitizer build runs these too).
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

const std::string camera = "DEFAULT ( X_RES 8 Y_RES 5 ) FILE_NAME H.TGA OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n";

struct hostile_case {
    const char* what;
    std::string scene;
    int status;
    std::string report_end;   // the end of standard output
};

void expect_outcome(const hostile_case& c)
{
    const run_result r = run_scene(c.scene);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    ASSERT_GE(r.out.size(), c.report_end.size()) << c.what;
    EXPECT_EQ(r.out.substr(r.out.size() - c.report_end.size()), c.report_end) << c.what;
    if (c.status != 0) {
        EXPECT_TRUE(r.files.empty()) << c.what;
    }
}

std::string repeated(const std::string& piece, std::size_t n)
{
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        s += piece;
    return s;
}

TEST(HostileInput, truncated_empty_and_garbage_scenes_stop_with_a_report)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary.push_back(static_cast<char>((i * 7919 + 13) % 256));
    const hostile_case cases[] = {
        {"empty input", "", 1, "\nFatal error code 201: illegal object type\n"},
        {"only blanks", "  \n\n  \n", 1, "\nInput line number 4\n\nFatal error code 201: illegal object type\n"},
        {"cut inside a sphere", camera + "SPHERE ( POS ( 0 0 0 ) RAD", 1, "undefined parameter\n"},
        {"cut inside a vector", camera + "SPHERE ( POS ( 0 0", 1, "\nFatal error code 1505: illegal vector structure\n"},
        {"cut after the keyword", camera + "SPHERE", 1, "\nFatal error code 1504: left paren expected\n"},
        {"binary garbage", binary, 1, "\n"},
        {"no observer", "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n", 1, "\nFatal error code 1: no observer defined\n"},
        {"huge resolution", "DEFAULT ( X_RES 1e300 )\n", 1, "\nFatal error code 210: illegal parameter\n"},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

TEST(HostileInput, degenerate_geometry_renders_without_nan_driven_faults)
{
    const hostile_case cases[] = {
        {"zero radius", camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 0 )\n", 0, "Data sent to: H.TGA\n\n"},
        {"lamp on the surface",
         camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 1 ) LAMP ( POS ( 0 0 -1 ) RADIUS 1 DIST 5 )\n", 0,
         "Data sent to: H.TGA\n\n"},
        {"observer inside a sphere",
         camera + "SPHERE ( POS ( 0 0 -5 ) RADIUS 3 TRANS ( 1 1 1 ) INDEX 1.3 MIRROR ( 0.5 0.5 0.5 ) )\n", 0,
         "Data sent to: H.TGA\n\n"},
        {"huge and tiny numbers",
         camera + "SPHERE ( POS ( 1e308 -1e308 1e-320 ) RADIUS 1e308 DIFF ( 1e-300 0 0 ) )\n"
                  "LAMP ( POS ( 0 0 -1e300 ) RADIUS 1 DIST 1e308 ) SPHERE ( POS ( 0 0 0 ) RADIUS 1E999 )\n",
         0, "Data sent to: H.TGA\n\n"},
        {"facing mirrors",
         camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 100 MIRROR ( 1 1 1 ) ) SPHERE ( POS ( 0 0 0 ) RADIUS 1 MIRROR ( 1 1 1 ) )\n",
         0, "Data sent to: H.TGA\n\n"},
        {"a huge negative density on the way out of a clear sphere",
         camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 1 TRANS ( 1 1 1 ) DENSITY ( -1e308 0 1e308 ) )\n", 0,
         "Data sent to: H.TGA\n\n"},
        {"huge DIST and DITHER",
         camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 1 DITHER 1e30 REFLECT 1 SREFLECT 1e300 )"
                  " LAMP ( POS ( 0 0 -3 ) RADIUS 1 DIST 1e300 )\n",
         0, "Data sent to: H.TGA\n\n"},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

TEST(HostileInput, rays_that_branch_without_end_stop_with_a_report)
{
    // mirror-and-clear spheres facing a perfect mirror: the rays of one pixel
    // would multiply down to the depth bound.  The file keeps its header and
    // the rows finished before the faulty pixel.
    const std::string scenes[] = {
        camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 100 MIRROR ( 1 1 1 ) TRANS ( 1 1 1 ) )\n"
                 "SPHERE ( POS ( 0 0 0 ) RADIUS 1 MIRROR ( 1 1 1 ) TRANS ( 1 1 1 ) )\n",
        camera + "LAMP ( POS ( 3 4 -5 ) RADIUS 1 DIST 8 )\n"
                 "SPHERE ( POS ( 1 0 0 ) RADIUS 1 MIRROR ( 0.3 0.3 0.6 ) TRANS ( 0.5 0.98 0.1 ) )\n"
                 "SPHERE ( POS ( 0 1 0 ) RADIUS 100 MIRROR ( 1 0 1 ) ) SPHERE ( POS ( 2 0 0 ) RADIUS 1 MIRROR ( 1 1 1 ) )\n",
    };
    for (const std::string& scene : scenes) {
        const run_result r = run_scene(scene);
        EXPECT_EQ(r.status, 1) << scene;
        EXPECT_TRUE(r.out.ends_with("\nFatal error code 613: illegal parameter\n")) << r.out;
        ASSERT_EQ(r.files.count("H.TGA"), 1u) << scene;
        const std::size_t body = r.files.at("H.TGA").size() - 18;
        EXPECT_TRUE(body % (3 * 8) == 0 && body < 3 * 8 * 5) << body;
    }
}

TEST(HostileInput, the_widest_image_and_the_deepest_chain_of_clear_spheres_render_in_full)
{
    const std::string sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";
    const run_result wide =
        run_scene("DEFAULT ( X_RES 32767 Y_RES 2 ) FILE_NAME W.TGA OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n" + sphere);
    EXPECT_EQ(wide.status, 0) << wide.out;
    ASSERT_EQ(wide.files.count("W.TGA"), 1u);
    const std::string& image = wide.files.at("W.TGA");
    EXPECT_EQ(image.size(), 18u + 3u * 32767u * 2u);
    EXPECT_EQ(image.substr(12, 4), std::string("\xff\x7f\x02\x00", 4));

    // 600 clear spheres along the line of sight: every pixel's ray passes in
    // and out of 500 of them, down to the depth bound, and comes back
    std::string row = "DEFAULT ( X_RES 4 Y_RES 2 ) FILE_NAME H.TGA FOC_LENGTH 1e7\n"
                      "OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n";
    for (int i = 0; i < 600; ++i)
        row += "SPHERE ( POS ( 0 0 " + std::to_string(2 * i) + " ) RADIUS 0.5 TRANS ( 1 1 1 ) INDEX 1 )\n";
    const run_result deep = run_scene(row);
    EXPECT_EQ(deep.status, 0) << deep.out;
    EXPECT_NE(deep.out.find("     Refl. or Trans.      : 8008    \n"), std::string::npos) << deep.out;
}

TEST(HostileInput, hostile_sizes_do_not_exhaust_the_stack)
{
    const std::string sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";
    const hostile_case cases[] = {
        {"comments nested a million deep", repeated("{", 1000000) + repeated("}", 1000000) + camera + sphere, 0,
         "Data sent to: H.TGA\n\n"},
        {"blocks nested ten thousand deep", camera + repeated("BEGIN_BBOX ", 10000) + sphere + repeated("END_BBOX ", 10000),
         0, "Data sent to: H.TGA\n\n"},
        {"a ten megabyte line without blanks", camera + sphere + std::string(10 * 1024 * 1024, 'x'), 1,
         "\nFatal error code 207: syntax error\n"},
        {"a long list", camera + repeated(sphere, 50000), 0, "Data sent to: H.TGA\n\n"},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

TEST(HostileInput, degenerate_shapes_render_or_stop_with_their_report)
{
    const std::string lamp = "LAMP ( POS ( 3 4 -6 ) RADIUS 1 DIST 8 )\n";
    const std::string done = "Data sent to: H.TGA\n\n";
    const hostile_case cases[] = {
        {"parallelogram with zero edges", camera + lamp + "PARALLELOGRAM ( POS ( 0 0 0 ) V1 ( 0 0 0 ) V2 ( 0 0 0 ) )\n",
         0, done},
        {"triangle with parallel edges", camera + lamp + "TRIANGLE ( POS ( -1 -1 0 ) V1 ( 1 2 3 ) V2 ( 2 4 6 ) )\n", 0,
         done},
        {"ring with equal directions", camera + lamp +
             "RING ( POS ( 0 0 0 ) V1 ( 1 1 0 ) V2 ( 2 2 0 ) RAD_1 0 RAD_2 3 )\n", 0, done},
        {"ring with a zero direction", camera + lamp +
             "RING ( POS ( 0 0 0 ) V1 ( 0 0 0 ) V2 ( 0 1 0 ) RAD_1 0 RAD_2 3 )\n", 0, done},
        {"ring with RAD_1 above RAD_2", camera + lamp +
             "RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 3 RAD_2 1 )\n", 0, done},
        {"ring of radius 0", camera + lamp + "RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 0 RAD_2 0 )\n",
         0, done},
        {"negative ring radius", camera + "RING ( POS ( 0 0 0 ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) RAD_1 -1 RAD_2 1 )\n", 1,
         "\nFatal error code 1502: parameter should be >= 0\n"},
        {"flat shapes with huge edges", camera + lamp +
             "PARALLELOGRAM ( POS ( 0 0 0 ) V1 ( 1e300 0 1e300 ) V2 ( 0 1e300 1e300 ) )\n"
             "TRIANGLE ( POS ( 1e308 0 0 ) V1 ( 1e308 1e-300 0 ) V2 ( 1E999 1 0 ) )\n",
         0, done},
        {"quadratic with a zero DIR", camera + lamp + "QUADRATIC ( POS ( 0 0 0 ) A 1 B 0 C 1 D 1 DIR ( 0 0 0 ) )\n", 0,
         done},
        {"quadratic with an infinite DIR", camera + lamp +
             "QUADRATIC ( POS ( 0 0 0 ) A 1 B 0 C 1 D 1 DIR ( 1E999 -1E999 0 ) )\n", 0, done},
        {"quadratic with a tiny DIR", camera + lamp +
             "QUADRATIC ( POS ( 0 0 0 ) A 1 B 0 C 1 D 1 DIR ( 1e-200 1e-310 0 ) )\n", 0, done},
        {"quadratic with all coefficients zero", camera + lamp + "QUADRATIC ( POS ( 0 0 0 ) A 0 B 0 C 0 D 0 )\n", 0,
         done},
        {"quadratic with a minimum above its maximum", camera + lamp +
             "QUADRATIC ( POS ( 0 0 0 ) A 1 B 1 C 1 D 1 XMIN 2 XMAX -2 YMIN 1 YMAX -1 )\n", 0, done},
        {"quadratic with huge terms", camera + lamp +
             "QUADRATIC ( POS ( 0 0 0 ) A 1e308 B -1e308 C 1e-308 D 1e308 XMIN -1E999 XMAX 1E999 )\n", 0, done},
        {"cone seen at its apex", camera + lamp +
             "QUADRATIC ( POS ( 0 0 0 ) A 1 B -1 C 1 D 0 DIR ( 0 0 -1 ) MIRROR ( 0.5 0.5 0.5 ) )\n", 0, done},
        {"facing flat mirrors", camera + lamp +
             "PARALLELOGRAM ( POS ( -5 -5 -6 ) V1 ( 10 0 0 ) V2 ( 0 10 0 ) MIRROR ( 1 1 1 ) )\n"
             "PARALLELOGRAM ( POS ( -5 -5 2 ) V1 ( 10 0 0 ) V2 ( 0 10 0 ) MIRROR ( 1 1 1 ) )\n",
         0, done},
        {"glass quadric around the observer", camera + lamp +
             "QUADRATIC ( POS ( 0 0 -5 ) A 1 B 1 C 1 D 4 TRANS ( 1 1 1 ) INDEX 1.5 DIR ( 1 1 1 ) )\n", 0, done},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

TEST(HostileInput, broken_patterns_and_instances_stop_with_their_report)
{
    const std::string sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";
    const std::string library = "BEGIN_INSTANCES SPHERE ( POS ( 0 0 0 ) RADIUS 1 NAME ball ) END_INSTANCES\n";
    const std::string head = "PATTERN ( X_SIZE 1 Y_SIZE 1 NAME p ";
    const hostile_case cases[] = {
        {"a pattern referred to before its definition",
         camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 1 REMOVE p )\n" + head + "CIRCLE ( RADIUS 1 ) )\n", 1,
         "\nFatal error code 1101: pattern not found\n"},
        {"a polygon of two points", camera + head + "POLYGON ( POINT ( 0 0 ) POINT ( 1 0 ) ) )\n" + sphere, 1,
         "\nFatal error code 1108: too few parameters\n"},
        {"a point without its parenthesis", camera + head + "POLYGON ( POINT 0 0 ) )\n" + sphere, 1,
         "\nFatal error code 1504: left paren expected\n"},
        {"a point cut short", camera + head + "POLYGON ( POINT ( 0", 1,
         "\nFatal error code 1106: right paren expected\n"},
        {"a pattern cut short", camera + head + "CIRCLE ( RADIUS 1 ) ", 1,
         "\nFatal error code 1109: undefined parameter\n"},
        {"a pattern inside a pattern", camera + head + "PATTERN ( ) )\n", 1,
         "\nFatal error code 1109: undefined parameter\n"},
        {"an instance of an unknown name", camera + library + "INSTANCE_OF ( NAME cube POS ( 0 0 0 ) )\n", 1,
         "\nFatal error code 1205: undefined name\n"},
        {"an instance without a library", camera + "INSTANCE_OF ( NAME ball POS ( 0 0 0 ) )\n", 1,
         "\nFatal error code 1205: undefined name\n"},
        {"an instance cut short", camera + library + "INSTANCE_OF ( NAME ball POS ( 0 0 0 ", 1,
         "\nFatal error code 1505: illegal vector structure\n"},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

TEST(HostileInput, extreme_pattern_numbers_render)
{
    // a sphere filling the view, under each pattern in turn
    auto scene = [](const std::string& pattern, const std::string& use) {
        return camera + "PATTERN ( NAME p " + pattern + " )\nSPHERE ( POS ( 0 0 0 ) RADIUS 3 " + use + " )\n";
    };
    const std::string circle = "CIRCLE ( RADIUS 1 AMB ( 1 0 0 ) )";
    const hostile_case cases[] = {
        {"infinite tiles", scene("X_SIZE 1E999 Y_SIZE -1E999 " + circle, "PATTERN p REMOVE p"), 0,
         "Data sent to: H.TGA\n\n"},
        {"tiny tiles", scene("X_SIZE 1e-320 Y_SIZE 1e-300 " + circle, "PATTERN p REMOVE p"), 0,
         "Data sent to: H.TGA\n\n"},
        {"negative tiles", scene("X_SIZE -2 Y_SIZE -3 " + circle, "PATTERN p REMOVE p"), 0,
         "Data sent to: H.TGA\n\n"},
        {"huge and tiny multipliers", scene("X_SIZE 1 Y_SIZE 1 " + circle, "PATTERN p XMULT 1e-320 YMULT 1E999"), 0,
         "Data sent to: H.TGA\n\n"},
        {"shapes of huge extent",
         scene("X_SIZE 1 Y_SIZE 1 CIRCLE ( RADIUS 1E999 ) RECTANGLE ( START_X -1E999 START_Y -1e308 END_X 1E999 END_Y 1e308 )"
               " POLYGON ( POINT ( -1E999 0 ) POINT ( 1E999 1e308 ) POINT ( 0 -1E999 ) POINT ( 1e308 1e308 ) )",
               "PATTERN p"),
         0, "Data sent to: H.TGA\n\n"},
        {"a polygon of many points",
         scene("X_SIZE 1 Y_SIZE 1 POLYGON ( " + repeated("POINT ( 0 0 ) POINT ( 1 0 ) POINT ( 0 1 ) ", 30000) + ")",
               "PATTERN p"),
         0, "Data sent to: H.TGA\n\n"},
        {"many shapes", scene("X_SIZE 1 Y_SIZE 1 " + repeated("CIRCLE ( RADIUS 0 ) ", 30000), "REMOVE p"), 0,
         "Data sent to: H.TGA\n\n"},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

TEST(HostileInput, deep_and_long_instance_trees_do_not_exhaust_the_stack)
{
    const std::string sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";
    // copies of copies: every library wraps a copy of the one before in a box
    std::string copies = "BEGIN_INSTANCES NAME level BEGIN_BBOX " + sphere + "END_BBOX END_INSTANCES\n";
    for (int i = 0; i < 400; ++i)
        copies += "BEGIN_INSTANCES NAME level BEGIN_BBOX INSTANCE_OF ( NAME level POS ( 0 0 0 ) SCALE ( 1 1 1 ) ) "
                  "END_BBOX END_INSTANCES\n";
    const hostile_case cases[] = {
        {"copies of copies nested four hundred deep",
         camera + copies + repeated("INSTANCE_OF ( NAME level POS ( 0 0 0 ) )\n", 3), 0, "Data sent to: H.TGA\n\n"},
        {"a library box nested ten thousand deep",
         camera + "BEGIN_INSTANCES NAME deep " + repeated("BEGIN_BBOX ", 10000) + sphere +
             repeated("END_BBOX ", 10000) + "END_INSTANCES\n" +
             repeated("INSTANCE_OF ( NAME deep POS ( 0 0 1 ) SCALE ( 0.5 0.5 0.5 ) )\n", 3),
         0, "Data sent to: H.TGA\n\n"},
        {"a library box of a hundred thousand objects",
         camera + "BEGIN_INSTANCES NAME crowd BEGIN_BBOX " + repeated("SPHERE ( POS ( 0 0 5 ) RADIUS 0.1 )\n", 100000) +
             "END_BBOX END_INSTANCES\n" + repeated("INSTANCE_OF ( NAME crowd POS ( 0 0 -3 ) )\n", 2),
         0, "Data sent to: H.TGA\n\n"},
    };
    for (const auto& c : cases)
        expect_outcome(c);
}

} // namespace
} // namespace lumivex
