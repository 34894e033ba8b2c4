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

} // namespace
} // namespace lumivex
