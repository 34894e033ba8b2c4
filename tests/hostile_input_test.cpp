// Input from anywhere: truncated, garbage, huge, degenerate.  Every case ends
// with a complete run or the system's own fatal report, never a crash, a hang
// or undefined behaviour (the sanitizer build runs these too).
#include "app/run.h"
#include "image/output_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

const std::string camera = "DEFAULT ( X_RES 8 Y_RES 5 ) FILE_NAME H.TGA OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n";

// One scene with the exit status and the tail of standard output it must give. Only the tail is
// compared, so a report_end of "\n" pins little more than the status.
struct hostile_case {
    const char* what;
    std::string scene;
    int status;
    std::string report_end;   // the end of standard output
};

// Runs one scene and checks status, report tail and files. A failed run must leave no file at all,
// so a scene that stops in the middle of a picture and keeps its finished rows cannot go through
// here; the test of endlessly branching rays makes its own checks for that reason.
void expect_outcome(const hostile_case& c)
{
    const run_result r = run_scene(c.scene);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    // Guards the subtraction below: with output shorter than the expected tail, the unsigned
    // difference would wrap round and substr would throw. The failed assertion returns from this
    // helper only, so the caller's loop goes on to its next case.
    ASSERT_GE(r.out.size(), c.report_end.size()) << c.what;
    EXPECT_EQ(r.out.substr(r.out.size() - c.report_end.size()), c.report_end) << c.what;
    if (c.status != 0) {
        EXPECT_TRUE(r.files.empty()) << c.what;
    }
}

// Joins n copies of piece. The whole length is reserved first because callers ask for up to a
// million copies; n of 0 gives an empty string.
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
    // A repeatable byte sequence instead of random data. 7919 is odd, so the remainders by 256 go
    // through all 256 byte values before repeating: 13, 252, 235 and so on, sixteen full rounds in
    // 4096 bytes. Zero bytes and bytes above 127 are therefore in the input.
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
    // Each of these must run to the end with status 0. 1E999 is beyond the range of a double and
    // is meant to arrive as infinity, and 1e-320 is below the smallest normal double. The second
    // scene puts the lamp exactly on the sphere, at distance 1 from its centre; the third has the
    // observer at the centre of a sphere. Pixel values are not checked, only that the run
    // finishes.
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
    // Checked by hand rather than through expect_outcome, which would refuse the file these failed
    // runs leave behind.
    for (const std::string& scene : scenes) {
        const run_result r = run_scene(scene);
        EXPECT_EQ(r.status, 1) << scene;
        EXPECT_TRUE(r.out.ends_with("\nFatal error code 613: illegal parameter\n")) << r.out;
        ASSERT_EQ(r.files.count("H.TGA"), 1u) << scene;
        // What follows the 18 header bytes must be whole rows of 3 * 8 = 24 bytes, and fewer than
        // all five: 0, 24, 48, 72 or 96. A file shorter than its header makes this unsigned
        // difference wrap to a huge value, which the bound of 120 then rejects.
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
    // Width and height are stored low byte first: 32767 is 0x7fff, giving ff 7f, and 2 gives 02
    // 00. The explicit length 4 is needed because the literal contains a zero byte, where a plain
    // conversion to string would stop.
    EXPECT_EQ(image.substr(12, 4), std::string("\xff\x7f\x02\x00", 4));

    // 600 clear spheres along the line of sight: every pixel's ray passes in
    // and out of 500 of them, down to the depth bound, and comes back
    std::string row = "DEFAULT ( X_RES 4 Y_RES 2 ) FILE_NAME H.TGA FOC_LENGTH 1e7\n"
                      "OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n";
    // Centres lie 2 apart and the radius is 0.5, so the spheres never touch: the first spans -0.5
    // to 0.5, the second 1.5 to 2.5. A ray thus enters and leaves each one separately, which is
    // what uses up the depth.
    for (int i = 0; i < 600; ++i)
        row += "SPHERE ( POS ( 0 0 " + std::to_string(2 * i) + " ) RADIUS 0.5 TRANS ( 1 1 1 ) INDEX 1 )\n";
    const run_result deep = run_scene(row);
    EXPECT_EQ(deep.status, 0) << deep.out;
    // The count covers 4 x 2 = 8 pixels, so 8008 means 1001 for each: two for each of the 500
    // spheres passed, and one more. A change to the depth bound or to the way rays are counted
    // shows up here.
    EXPECT_NE(deep.out.find("     Refl. or Trans.      : 8008    \n"), std::string::npos) << deep.out;
}

TEST(HostileInput, hostile_sizes_do_not_exhaust_the_stack)
{
    const std::string sphere = "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n";
    // The depth or length of the input grows here while the picture stays tiny. Code that spent a
    // stack frame on each open brace or block would need a million or ten thousand frames, so
    // these cases hold the reader, and whatever walks the nested boxes, to a bounded stack. The
    // ten megabyte word follows a valid sphere and must still end in an ordinary syntax error.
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
    // Shapes whose normal, area or range collapses must still render; the negative ring radius is
    // the one case that must be refused. For example, V2 ( 2 4 6 ) is twice V1 ( 1 2 3 ), so their
    // cross product is zero and gives no direction to normalise. A ring from RAD_1 3 to RAD_2 1
    // has no distance that lies in both bounds. Infinite components of opposite sign add up to
    // NaN, which every later comparison has to survive.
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
        {"smooth triangles with infinite, NaN-making, zero and huge corner normals", camera + lamp +
             "SMOOTH_TRIANGLE ( POS ( -1 -1 0 ) V1 ( 2 0 0 ) V2 ( 0 2 0 ) NPOS ( 1E999 0 0 ) NV1 ( 1E999 -1E999 1 ) "
             "NV2 ( 0 0 0 ) MIRROR ( 0.5 0.5 0.5 ) )\n"
             "SMOOTH_TRIANGLE ( POS ( -1 -1 1 ) V1 ( 2 0 0 ) V2 ( 0 2 0 ) NPOS ( 1e308 1e308 0 ) NV1 ( 1e-320 0 0 ) "
             "NV2 ( 0 0 -1e308 ) )\n"
             "SMOOTH_TRIANGLE ( POS ( 1e300 0 5 ) V1 ( -2e300 1 0 ) V2 ( 0 1e300 1 ) NPOS ( 0 0 1 ) NV1 ( 0 1 1 ) "
             "NV2 ( 1 0 1 ) )\n",
         0, done},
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
    // Leaves the parenthesis of PATTERN open on purpose. Each case adds its own contents and
    // either closes it with a last " )" or lets the scene end inside it, which are different
    // errors.
    const std::string head = "PATTERN ( X_SIZE 1 Y_SIZE 1 NAME p ";
    // The cases fix which check fires first. A name has to be defined above its use: the first
    // scene does define p, but only after the sphere that refers to it, and must fail all the
    // same. A point cut short and a vector cut short report different codes, 1106 and 1505.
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
        // The pattern text goes into the PATTERN block and use into the sphere that follows it, so
        // p is defined before it is referred to. Callers choose in use whether p colours the
        // sphere, cuts parts out of it, or both.
        return camera + "PATTERN ( NAME p " + pattern + " )\nSPHERE ( POS ( 0 0 0 ) RADIUS 3 " + use + " )\n";
    };
    const std::string circle = "CIRCLE ( RADIUS 1 AMB ( 1 0 0 ) )";
    // Tile sizes and multipliers end up as divisors or factors of a surface position, so
    // zero-like, infinite and negative ones are all tried. The polygon case repeats three points
    // 30000 times, giving 90000 points in a single shape.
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
    // Every round defines the same name again, and its INSTANCE_OF has to find the level finished
    // just before, not the one being read. With the starting library this gives 401 boxes, one
    // within another.
    for (int i = 0; i < 400; ++i)
        copies += "BEGIN_INSTANCES NAME level BEGIN_BBOX INSTANCE_OF ( NAME level POS ( 0 0 0 ) SCALE ( 1 1 1 ) ) "
                  "END_BBOX END_INSTANCES\n";
    // The instances are placed several times, so both the copying of a deep or wide tree and the
    // tracing through the copies are exercised. The first two cases grow in depth, the last in the
    // number of objects within one box.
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

// ---------------------------------------------------------------------------
// The process boundary: the built programs run as child processes with their
// standard descriptors, limits and output files arranged by each case.
// ---------------------------------------------------------------------------

namespace lumivex {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// the sanitizer runtimes reserve terabytes of address space at start
constexpr bool address_space_can_be_limited = false;
#else
// RLIMIT_AS counts reserved address space, whether it is used or not. Under the sanitizers a child
// would fail at start for that reason alone, so the cases that set this limit look at the constant
// first.
constexpr bool address_space_can_be_limited = true;
#endif

// Gives the bytes of a file unchanged. A file that cannot be opened gives an empty string instead
// of an error, so a missing image shows up as a failed comparison. The thread counter below relies
// on this too, when a process has gone.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void put_file(const fs::path& path, const std::string& bytes)
{
    // The unnamed stream is closed at the end of this statement, so the bytes are in place before
    // the caller starts a child. An existing file is emptied and rewritten, not replaced, and
    // therefore keeps its mode and its links.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Everything a descriptor gives until its end.
std::string drain(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    // Ends when read gives 0 or an error. For a pipe, 0 comes only after every write end is
    // closed, the test's own copy included, which is why start_child closes that copy in the
    // parent.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// Gives every case a folder of its own and removes it with everything inside at the end of the
// scope. Pass it by reference: a copy would hold the same path and delete the folder when it is
// destroyed.
class scratch_folder {
public:
    scratch_folder()
    {
        // mkdtemp writes the final name over the X characters, so it needs a buffer it may change;
        // pattern holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "lumivex-boundary-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~scratch_folder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

    // Every entry below the folder but the harness's own (".lumivex-"), with
    // the bytes of regular files; links and other kinds are named with a mark.
    std::map<std::string, std::string> entries() const
    {
        std::map<std::string, std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(path_)) {
            const std::string name = e.path().lexically_relative(path_).string();
            // Only the harness's own prefix is hidden. Temporaries of the program, such as
            // .H.TGA.partial-0, do appear in the result, and that is how the tests notice a
            // leftover. Folders are left out, but the files in them are listed under names like
            // SUB/REAL.TGA.
            if (e.path().filename().string().rfind(".lumivex-", 0) == 0 || e.is_directory())
                continue;
            // Looks at the entry itself without following a link, so a link is told apart from the
            // file it points at. A FIFO must not reach read_all, which would wait for a writer; it
            // gets a mark instead.
            const fs::file_status status = e.symlink_status();
            if (fs::is_symlink(status))
                found[name] = "<link>";
            else if (fs::is_regular_file(status))
                found[name] = read_all(e.path());
            else
                found[name] = "<special>";
        }
        return found;
    }

private:
    fs::path path_;
};

// How the child's process boundary looks.
struct boundary {
    // The cases fill this structure by position, as in {in::scene, out::file, RLIMIT_FSIZE, 1024},
    // so the order of the members matters. A default object means the scene on standard input,
    // both outputs in files, no limit and no CPU mask.
    enum class input { scene, directory, closed } in = input::scene;
    enum class output { file, closed, error_closed, full, broken_pipe } out = output::file;
    int limit = -1;           // a resource limit set in the child, or -1
    rlim_t limit_value = 0;
    int cpu = -1;             // the one CPU the child may use, or -1 for all
};

// A started process that still has to be collected. Hand it to wait_for exactly once: that reaps
// the pid and closes err_pipe.
struct child {
    pid_t pid = -1;
    int err_pipe = -1;        // standard error, when asked for as a pipe
};

// Starts program args in the folder with the scene file as standard input,
// standard output in .lumivex-out and standard error in .lumivex-err (or a
// pipe).  Everything the child needs is prepared before the fork.
child start_child(const std::string& program, const std::vector<std::string>& args, const scratch_folder& folder,
                  const boundary& b, bool err_to_pipe = false)
{
    // argv points into these strings, so words must stay alive and unchanged until execv. Both are
    // built before the fork because one test starts children from eight threads: memory allocated
    // between fork and exec could wait for a lock that another thread held at the moment of the
    // fork.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string dir = folder.path().string();

    // All descriptors are opened close-on-exec. The dup2 calls in the child clear that flag on
    // their copies, so the program starts with 0, 1 and 2 only, and children forked at the same
    // moment by other threads do not keep these files or pipe ends open. A directory can be opened
    // for reading, but reading from it fails, which is the error wanted.
    const int scene_fd = b.in == boundary::input::directory ? open("/", O_RDONLY | O_CLOEXEC)
                                                             : open((folder / ".lumivex-scene").c_str(), O_RDONLY | O_CLOEXEC);
    // Every write to this device fails as if the disk were full. It is opened for all cases,
    // though only output::full uses it.
    const int full_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    const int out_fd = open((folder / ".lumivex-out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err_fd = open((folder / ".lumivex-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int broken[2];
    if (pipe2(broken, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // a pipe nobody will ever read: every write to it fails
    close(broken[0]);
    child c;
    int err_pipe[2] = {-1, -1};
    if (err_to_pipe) {
        if (pipe2(err_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // The write end of the pipe takes the place of the error file in err_fd, so the child's
        // dup2 and the parent's closing loop work alike for both kinds.
        close(err_fd);
        err_fd = err_pipe[1];
        c.err_pipe = err_pipe[0];
    }

    c.pid = fork();
    if (c.pid == 0) {
        // The child leaves with _exit on failure, so that it neither flushes the test's copied
        // output buffers nor runs its exit handlers. Status 126 marks a folder that could not be
        // entered, 127 a program that could not be started.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (b.in == boundary::input::closed)
            close(0);
        else
            dup2(scene_fd, 0);
        // A new file gets the lowest free descriptor. With 1 or 2 closed, the first file the
        // program opens may therefore take that number, and text meant for the report would go
        // into it. The two closed cases exist to show that the image stays free of such text.
        switch (b.out) {
        case boundary::output::file: dup2(out_fd, 1); dup2(err_fd, 2); break;
        case boundary::output::closed: close(1); dup2(err_fd, 2); break;
        case boundary::output::error_closed: dup2(out_fd, 1); close(2); break;
        case boundary::output::full: dup2(full_fd, 1); dup2(err_fd, 2); break;
        case boundary::output::broken_pipe: dup2(broken[1], 1); dup2(broken[1], 2); break;
        }
        if (b.limit >= 0) {
            // Soft and hard limit get the same value, so an ordinary process cannot raise it
            // again. The limit is set after the descriptors are arranged and stays in force across
            // execv.
            const rlimit r{b.limit_value, b.limit_value};
            setrlimit(b.limit, &r);
        }
        if (b.cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(b.cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        // Ignored signals stay ignored across exec, so a test started with SIGHUP ignored, for
        // example, would pass that on to the child. With the defaults restored, SIGPIPE and
        // SIGXFSZ would kill the program unless it deals with them itself, while the broken-pipe
        // and file-size cases expect a normal exit with status 1.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
            signal(s, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops its own copies. Keeping the write end of the error pipe would leave drain
    // waiting for ever, as the pipe would never come to its end.
    for (int fd : {scene_fd, full_fd, out_fd, err_fd, broken[1]})
        if (fd >= 0)
            close(fd);
    return c;
}

struct child_outcome {
    int status = -1;          // exit status, or -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

child_outcome wait_for(const child& c, const scratch_folder& folder)
{
    std::string piped;
    // The pipe is emptied before waitpid. In the other order, a child with more to say than the
    // pipe holds would block in its write while the test waited for it to end. Text already taken
    // by read_until is missing from the result.
    if (c.err_pipe >= 0) {
        piped = drain(c.err_pipe);
        close(c.err_pipe);
    }
    int raw = 0;
    waitpid(c.pid, &raw, 0);
    child_outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    o.out = read_all(folder / ".lumivex-out");
    o.err = c.err_pipe >= 0 ? piped : read_all(folder / ".lumivex-err");
    return o;
}

// Reads the child's standard error until text has come: the run has got that far.
void read_until(const child& c, const std::string& text)
{
    // Reads byte by byte so that nothing after the text is consumed; the rest stays in the pipe
    // for wait_for. It also returns when the child ends without writing the text, so the caller
    // does not hang. Nobody reads once it has returned, so a talkative child soon blocks on the
    // full pipe and stays alive.
    std::string seen;
    char ch;
    while (seen.find(text) == std::string::npos && read(c.err_pipe, &ch, 1) == 1)
        seen += ch;
}

child_outcome run_child(const std::string& program, const std::vector<std::string>& args,
                        const scratch_folder& folder, const boundary& b = {})
{
    return wait_for(start_child(program, args, folder, b), folder);
}

// Reads a FIFO to its end on a thread of its own while the child runs.  It is
// opened before the child starts, so a child that never writes into it (or
// replaces it) does not leave the reader waiting: finish lets a writer come
// and go through the reader's own descriptor.
class fifo_reader {
public:
    // O_NONBLOCK lets the read end open at once, without a writer. From then on the FIFO has a
    // reader, so the program's own opening for writing need not wait. The thread starts in the
    // constructor body, when fd_ and bytes_ are ready. finish has to be called once: destroying a
    // thread that was not joined ends the whole test program.
    explicit fifo_reader(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        reader_ = std::thread([this] {
            pollfd wanted{fd_, POLLIN, 0};
            char buffer[4096];
            // no data and no writer is the end, once a writer has been there
            while (poll(&wanted, 1, -1) >= 0) {
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                // A read of 0 means that no writer is left and everything written has been taken.
                // EAGAIN only means there is nothing to read yet, so the loop goes back to poll.
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    break;
                if (n > 0)
                    bytes_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    std::string finish()
    {
        // Goes through /proc/self/fd and not the path, so it reaches the FIFO the reader holds
        // even if the name now belongs to another file. Opening and closing a writer wakes poll,
        // and the next read that finds the FIFO empty gives 0.
        const int writer = open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
        // Join first: the thread still uses fd_ and bytes_ until it returns, so neither closing
        // the descriptor nor reading the string may come earlier.
        reader_.join();
        close(fd_);
        return bytes_;
    }

private:
    int fd_;
    std::string bytes_;
    std::thread reader_;
};

// Paths of the two built programs, set by the build. The child changes to its scratch folder
// before execv, so a relative path would be looked up there and not be found.
const std::string program = LUMIVEX_PROGRAM;
const std::string raw_program = LUMIVEX_RAW_PROGRAM;

// Builds a small scene with a lamp and a half-reflecting sphere. size is put inside the DEFAULT
// parentheses as it stands, so callers can add settings to it, as in "X_RES 400 Y_RES 3000 DITHER
// 40".
std::string lit_scene(const std::string& size, const std::string& file_name)
{
    return "DEFAULT ( " + size + " ) FILE_NAME " + file_name + "\n"
           "OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n"
           "SPHERE ( POS ( 0 0 0 ) RADIUS 1.5 MIRROR ( 0.5 0.5 0.5 ) ) LAMP ( POS ( 3 4 -5 ) RADIUS 1 DIST 8 )\n";
}

const std::string scene_40x30 = lit_scene("X_RES 40 Y_RES 30", "H.TGA");
const std::string facing_mirrors =
    "DEFAULT ( X_RES 8 Y_RES 5 ) FILE_NAME H.TGA OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n"
    "SPHERE ( POS ( 0 0 0 ) RADIUS 100 MIRROR ( 1 1 1 ) ) SPHERE ( POS ( 0 0 0 ) RADIUS 1 MIRROR ( 1 1 1 ) )\n";

// Copies of copies: every level holds ten copies of the one before.
std::string nested_copies(int levels)
{
    std::string scene = "DEFAULT ( X_RES 8 Y_RES 5 ) FILE_NAME H.TGA OBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n"
                        "BEGIN_INSTANCES NAME L0 BEGIN_BBOX SPHERE ( POS ( 0 0 0 ) RADIUS 1 ) END_BBOX END_INSTANCES\n";
    // Each level adds only twelve lines of text but multiplies the objects by ten: level 1 stands
    // for 10 spheres, level 6 for a million and level 7 for ten million. The text stays short, so
    // what the cases test is the memory for the copies and not the size of the input.
    for (int level = 1; level <= levels; ++level) {
        scene += "BEGIN_INSTANCES NAME L" + std::to_string(level) + " BEGIN_BBOX\n";
        for (int i = 0; i < 10; ++i)
            scene += "INSTANCE_OF ( NAME L" + std::to_string(level - 1) + " POS ( " + std::to_string(i) + " 0 0 ) )\n";
        scene += "END_BBOX END_INSTANCES\n";
    }
    return scene + "INSTANCE_OF ( NAME L" + std::to_string(levels) + " POS ( 0 0 0 ) )\n";
}

// The image and report of a run with nothing in the way.
struct reference_run {
    std::string image;
    std::string out;
};

// Gives the bytes that runs under harder conditions have to match. The folder is gone on return,
// so image and report are handed back as strings.
reference_run reference(const std::string& scene)
{
    scratch_folder folder;
    put_file(folder / ".lumivex-scene", scene);
    const child_outcome o = run_child(program, {}, folder);
    EXPECT_EQ(o.status, 0) << o.out;
    return {read_all(folder / "H.TGA"), o.out};
}

// Stands in H.TGA before a run. No rendered image has these bytes, so finding them afterwards
// shows that the file was not touched.
const std::string old_image = "an earlier image";
const std::string report_done = "\n  Data sent to: H.TGA\n\n";

struct boundary_case {
    const char* what;
    std::string scene;
    boundary setup;
    int status;
    std::string out_end;      // the end of standard output ("" when it cannot be read)
    std::string err_end;      // the end of standard error ("" unchecked)
    std::string image;        // H.TGA afterwards ("" for none); an earlier H.TGA is there before every run
};

TEST(ProcessBoundary, every_failure_at_the_boundary_ends_with_a_status_a_report_and_nothing_lost)
{
    const reference_run lit = reference(scene_40x30);
    const reference_run mirrors = reference(facing_mirrors);
    using in = boundary::input;
    using out = boundary::output;
    // Status and image are separate matters here: a run whose report cannot be written ends with 1
    // but still leaves the complete image. The last progress text is 29 because the rows count
    // from 0 to 29. The file-size limit of 1024 bytes is below the 18 + 3 * 40 * 30 = 3618 bytes
    // of the image, so writing must fail, and the earlier image has to stay.
    std::vector<boundary_case> cases = {
        {"standard input is a directory", scene_40x30, {in::directory}, 1,
         "\nInput line number 1\n\nFatal error code 1507: file error\n", "", old_image},
        {"standard input closed: an empty scene", scene_40x30, {in::closed}, 1,
         "\nFatal error code 201: illegal object type\n", "", old_image},
        {"standard output closed: nothing lands in the image", scene_40x30, {in::scene, out::closed}, 0, "",
         "\b\b\b 29", lit.image},
        {"standard error closed: no progress text lands in the image", scene_40x30, {in::scene, out::error_closed}, 0,
         lit.out, "", lit.image},
        {"standard output on a full device", scene_40x30, {in::scene, out::full}, 1, "",
         "\b\b\b 29\nlumivex: write error on standard output\n", lit.image},
        {"standard output and error on a broken pipe", scene_40x30, {in::scene, out::broken_pipe}, 1, "", "",
         lit.image},
        {"a fatal error before rendering", "FILE_NAME H.TGA SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n", {}, 1,
         "\nFatal error code 1: no observer defined\n", "", old_image},
        {"a file-size limit", scene_40x30, {in::scene, out::file, RLIMIT_FSIZE, 1024}, 1,
         "\nFatal error code 805: file error\n", "", old_image},
        {"a small stack limit", facing_mirrors, {in::scene, out::file, RLIMIT_STACK, 512 * 1024}, 0, mirrors.out, "",
         mirrors.image},
    };
    // With 150 MiB there is room for some threads, with 40 MiB for none; both runs must still give
    // the same image and report as an unlimited one. The ten million spheres of nested_copies(7)
    // have to end in the ordinary memory report within 1 GiB, with the earlier image kept.
    if (address_space_can_be_limited) {
        cases.push_back({"threads that cannot all be started", scene_40x30,
                         {in::scene, out::file, RLIMIT_AS, rlim_t{150} << 20}, 0, lit.out, "", lit.image});
        cases.push_back({"not one thread can be started", scene_40x30,
                         {in::scene, out::file, RLIMIT_AS, rlim_t{40} << 20}, 0, lit.out, "", lit.image});
        cases.push_back({"copies of copies past what the process can hold", nested_copies(7),
                         {in::scene, out::file, RLIMIT_AS, rlim_t{1} << 30}, 1,
                         "\nFatal error code 806: malloc failure\n", "", old_image});
    }
    for (const boundary_case& c : cases) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", c.scene);
        put_file(folder / "H.TGA", old_image);
        const child_outcome o = run_child(program, {}, folder, c.setup);
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out << o.err;
        EXPECT_TRUE(o.out.ends_with(c.out_end)) << c.what << "\n" << o.out;
        EXPECT_TRUE(o.err.ends_with(c.err_end)) << c.what << "\n" << o.err;
        // the image, complete or the earlier one, and no temporary file
        EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"H.TGA", c.image}})) << c.what;
    }
}

TEST(ProcessBoundary, a_signal_mid_render_leaves_the_earlier_image_and_no_temporary_file)
{
    // 20000 rows of progress fill the pipe long before the render ends, and
    // rows wide enough to take seconds in all: the run is still rendering when
    // the signal comes, however fast the machine or slow the signal
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", lit_scene("X_RES 400 Y_RES 20000", "H.TGA"));
        put_file(folder / "H.TGA", old_image);
        const child c = start_child(program, {}, folder, {}, true);
        read_until(c, "Processing Line:");
        kill(c.pid, signal_number);
        const child_outcome o = wait_for(c, folder);
        // The program must die by the signal it was sent. Cleaning up and then exiting with a
        // status of its own would leave signal at 0 and fail here.
        EXPECT_EQ(o.signal, signal_number) << o.status;
        EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"H.TGA", old_image}})) << signal_number;
    }
}

TEST(ProcessBoundary, signals_at_any_moment_leave_no_temporary_file)
{
    // signals timed at random over a whole run, the moments the temporary is
    // created and renamed included; a few hundred meet those moments
    const std::string scene = lit_scene("X_RES 64 Y_RES 64", "H.TGA");
    scratch_folder timing;
    put_file(timing / ".lumivex-scene", scene);
    const auto started = std::chrono::steady_clock::now();
    // Takes the mean of five undisturbed runs as the length of one run, so the random delays below
    // fit the machine and the build.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(run_child(program, {"-o", "M.PNG"}, timing).status, 0);
    const auto run_length = (std::chrono::steady_clock::now() - started) / 5;
    // eight runs at a time, a thousand in all
    const int ending[] = {SIGINT, SIGTERM, SIGHUP};
    std::atomic<int> left_behind{0};
    std::mutex seen_lock;
    std::string seen;   // what each run that left something behind left, for the failure
    std::vector<std::thread> signallers;
    // Each thread has its own folders and its own seed, so the delays differ between threads but
    // repeat from one test run to the next. 8 * 125 gives the thousand runs, with the three
    // signals taken in turn.
    for (unsigned t = 0; t < 8; ++t)
        signallers.emplace_back([&, t] {
            std::mt19937 random(19 + t);
            for (int i = 0; i < 125; ++i) {
                scratch_folder folder;
                put_file(folder / ".lumivex-scene", scene);
                const child c = start_child(program, {"-o", "M.PNG"}, folder, {});
                // The delay lies between 0 and one and a half run lengths, so it covers the start,
                // the render, the renaming and some time after the end.
                std::this_thread::sleep_for(run_length * std::uniform_real_distribution<double>(0, 1.5)(random));
                // The child may have ended already. It stays a zombie until wait_for collects it,
                // so its pid cannot have passed to another process and the signal does no harm.
                kill(c.pid, ending[i % 3]);
                wait_for(c, folder);
                // the signal came before the image was in place, or after: nothing or the image
                const std::map<std::string, std::string> left = folder.entries();
                // Two outcomes are accepted: an empty folder, or M.PNG and nothing else. The
                // threads only count and note the others, under the lock; the one assertion comes
                // after all of them have been joined.
                if (!left.empty() && !(left.size() == 1 && left.count("M.PNG") == 1)) {
                    ++left_behind;
                    const std::lock_guard<std::mutex> hold(seen_lock);
                    seen += "signal " + std::to_string(ending[i % 3]) + ":";
                    for (const auto& [name, bytes] : left)
                        seen += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
                    seen += "\n";
                }
            }
        });
    for (std::thread& t : signallers)
        t.join();
    EXPECT_EQ(left_behind, 0) << seen;
}

// A temporary no run holds: the one a killed run left.
void put_stale(const scratch_folder& folder, const std::string& name, const std::string& bytes, int age_seconds)
{
    put_file(folder / name, bytes);
    const auto now = fs::file_time_type::clock::now();
    // The time is set back after the writing, which would otherwise renew it. Nobody holds a lock
    // on the file, so it looks like the remains of a run that is gone.
    fs::last_write_time(folder / name, now - std::chrono::seconds(age_seconds));
}

TEST(ProcessBoundary, temporaries_of_killed_runs_never_refuse_a_run_nor_pile_up)
{
    const reference_run lit = reference(scene_40x30);
    // runs killed beyond any handler leave their temporaries behind
    for (int signal_number : {SIGKILL, SIGUSR1, SIGALRM}) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", lit_scene("X_RES 8 Y_RES 20000", "H.TGA"));
        put_file(folder / "H.TGA", old_image);
        const child c = start_child(program, {}, folder, {}, true);
        read_until(c, "Processing Line:");
        kill(c.pid, signal_number);
        EXPECT_EQ(wait_for(c, folder).signal, signal_number);
        // The two entries are the earlier H.TGA and the temporary left by the killed run. The
        // harness's own files are not counted.
        EXPECT_EQ(folder.entries().size(), 2u) << signal_number;
        // the next run takes the name; the complete image supersedes the rest
        put_file(folder / ".lumivex-scene", scene_40x30);
        EXPECT_EQ(run_child(program, {}, folder).status, 0) << signal_number;
        EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"H.TGA", lit.image}})) << signal_number;
    }
    // every number taken by a killed run once
    scratch_folder folder;
    put_file(folder / ".lumivex-scene", scene_40x30);
    // Numbers 0 to 99 are all taken, each file n seconds old. The run must get its image written
    // all the same and clear away all hundred.
    for (int n = 0; n < 100; ++n)
        put_stale(folder, ".H.TGA.partial-" + std::to_string(n), "killed", n);
    // a temporary a live run holds stays, and so does a name that is no temporary
    put_file(folder / ".H.TGA.partial-7x", "not ours");
    // The lock marks this temporary as belonging to a live run. flock belongs to the opened file,
    // so the program, which opens the name for itself, finds it locked. O_CLOEXEC keeps the
    // started program from inheriting the lock.
    const int live = open((folder / ".H.TGA.partial-100").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    const child_outcome o = run_child(program, {}, folder);
    // Closing gives up the lock, so it may only happen after the run has ended; earlier, the file
    // would count as abandoned.
    close(live);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"H.TGA", lit.image},
                                                                   {".H.TGA.partial-100", ""},
                                                                   {".H.TGA.partial-7x", "not ours"}}));
}

TEST(ProcessBoundary, a_failed_run_keeps_only_the_newest_stale_temporary_for_a_resume)
{
    scratch_folder folder;
    put_file(folder / ".lumivex-scene", scene_40x30);
    put_file(folder / "H.TGA", old_image);
    // The newest file has the middle number and is written neither first nor last, so picking by
    // number or by order of creation would give the wrong one. The ages are 60, 5 and 600 seconds.
    put_stale(folder, ".H.TGA.partial-0", "older", 60);
    put_stale(folder, ".H.TGA.partial-1", "newest", 5);
    put_stale(folder, ".H.TGA.partial-2", "oldest", 600);
    EXPECT_EQ(stale_temporary((folder / "H.TGA").string()), (folder / ".H.TGA.partial-1").string());
    // a file-size limit fails the run after its temporary was made
    const child_outcome o = run_child(program, {}, folder, {boundary::input::scene, boundary::output::file,
                                                             RLIMIT_FSIZE, 1024});
    EXPECT_EQ(o.status, 1);
    // The failed run removes its own temporary and the two older stale ones but keeps the newest,
    // byte for byte, beside the earlier image.
    EXPECT_EQ(folder.entries(),
              (std::map<std::string, std::string>{{"H.TGA", old_image}, {".H.TGA.partial-1", "newest"}}));
}

TEST(ProcessBoundary, names_as_long_as_the_system_allows_are_written)
{
    const reference_run lit = reference(scene_40x30);
    // A temporary named like those above adds a dot, ".partial-" and a number to the name, 11
    // bytes with one digit. 244 + 11 = 255 just fits the usual limit for a file name, while 250 +
    // 11 = 261 does not. At 243 even two digits fit. The longer names therefore need another way
    // to a temporary.
    for (std::size_t length : {243u, 244u, 250u, 255u}) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", scene_40x30);
        const std::string name = std::string(length - 4, 'A') + ".tga";
        put_file(folder / name, old_image);
        const child_outcome o = run_child(program, {"-o", name}, folder);
        EXPECT_EQ(o.status, 0) << length << o.out;
        EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{name, lit.image}})) << length;
    }
}

TEST(ProcessBoundary, a_replaced_image_keeps_the_mode_and_owner_and_a_hard_link_keeps_the_old_one)
{
    const reference_run lit = reference(scene_40x30);
    scratch_folder folder;
    put_file(folder / ".lumivex-scene", scene_40x30);
    put_file(folder / "H.TGA", old_image);
    ASSERT_EQ(chmod((folder / "H.TGA").c_str(), 0640), 0);
    // Only root may give a file to another owner, so the check of owner and group is left out for
    // ordinary users.
    const bool may_give_away = geteuid() == 0;
    if (may_give_away) {
        ASSERT_EQ(chown((folder / "H.TGA").c_str(), 1234, 5678), 0);
    }
    // The second name tells replacing from overwriting: had the program written into the existing
    // file, OTHER.TGA would show the new image as well.
    fs::create_hard_link(folder / "H.TGA", folder / "OTHER.TGA");
    ASSERT_EQ(run_child(program, {}, folder).status, 0);
    struct stat st;
    ASSERT_EQ(stat((folder / "H.TGA").c_str(), &st), 0);
    // The mask removes the file-type bits from st_mode and leaves the permissions with the set-id
    // and sticky bits. 0640 was set with chmod, so the umask plays no part in it.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (may_give_away) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    // the name gets a new file: the other name of the old one keeps it
    EXPECT_EQ(folder.entries(),
              (std::map<std::string, std::string>{{"H.TGA", lit.image}, {"OTHER.TGA", old_image}}));
}

// The most threads the child ran at once, looked at every millisecond until
// it has ended (a zombie keeps one task and the state Z).
unsigned most_threads_of(const child& c)
{
    unsigned most = 0;
    const fs::path proc = "/proc/" + std::to_string(c.pid);
    for (;;) {
        const std::string stat = read_all(proc / "stat");
        // The line reads "pid (name) state ...", and the name may itself contain spaces or
        // parentheses, so the last ")" is searched for and the state stands two characters after
        // it. An empty string, from a process already gone, also ends the count.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] == 'Z')
            return most;
        // The process can end while its tasks are being listed; the error code turns that into the
        // end of the loop instead of an exception. As threads are only sampled, the result can be
        // too low but not too high.
        std::error_code gone;
        unsigned now = 0;
        for (auto it = fs::directory_iterator(proc / "task", gone); !gone && it != fs::directory_iterator();
             it.increment(gone))
            ++now;
        most = std::max(most, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime has a thread of its own in every process
constexpr unsigned runtime_threads = 1;
#else
constexpr unsigned runtime_threads = 0;
#endif

TEST(ProcessBoundary, the_thread_count_and_the_cpu_mask_decide_every_thread_of_a_png_run)
{
    // the main thread, which writes, and the threads of the one pool
    struct thread_case {
        std::vector<std::string> args;
        int cpu;
        unsigned most;
        bool merges_a_band = false;   // of the scene, traced by a run before
    };
    // The expected number is the pool plus the main thread: "-threads 3" allows 4. Without the
    // option, a mask of one CPU has to lead to a pool of one, so 2. The cases bound to a CPU need
    // CPU 0 to be available to the test.
    const thread_case cases[] = {
        {{"-threads", "1"}, 0, 2},
        {{}, 0, 2},
        {{"-threads", "3"}, -1, 4},
        {{"-merge", "B.lvxband", "-threads", "1"}, 0, 2, true},
        {{"-merge", "B.lvxband", "-threads", "3"}, -1, 4, true},
    };
    for (const thread_case& c : cases) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", lit_scene("X_RES 400 Y_RES 3000 DITHER 40", "H.TGA"));
        if (c.merges_a_band) {
            // Renders the whole picture as a single band first, without a CPU mask, because the
            // merging run needs B.lvxband in the folder. This run is finished before the counted
            // one starts.
            ASSERT_EQ(run_child(program, {"-band", "1/1", "-o", "B.lvxband", "-progress", "none"}, folder).status, 0);
        }
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "M.PNG", "-progress", "none"});
        boundary b;
        b.cpu = c.cpu;
        const child running = start_child(program, args, folder, b);
        const unsigned most = most_threads_of(running);
        EXPECT_EQ(wait_for(running, folder).status, 0) << c.args.size();
        EXPECT_LE(most, c.most + runtime_threads) << c.args.size() << " arguments, cpu " << c.cpu;
        // Keeps the upper bound from passing for nothing: had the child ended before the first
        // look, most would be 0 and any limit would hold.
        EXPECT_GE(most, 2u) << "the count saw no thread of the run";
    }
}

TEST(ProcessBoundary, a_png_write_failure_stops_the_render_at_the_failing_group)
{
    // a noisy image of 3000 rows compresses to far more than 16 KiB
    for (const char* threads : {"1", "4"}) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", lit_scene("X_RES 200 Y_RES 3000 DITHER 40", "H.TGA"));
        // Standard error goes to a pipe because the size limit also applies to regular files. The
        // progress text of 3000 rows could exceed 16 KiB by itself, and in .lumivex-err it would
        // meet the limit instead of the image.
        const child c = start_child(program, {"-o", "M.PNG", "-threads", threads}, folder,
                                    {boundary::input::scene, boundary::output::file, RLIMIT_FSIZE, 16 * 1024}, true);
        const child_outcome o = wait_for(c, folder);
        EXPECT_EQ(o.status, 1) << threads;
        EXPECT_TRUE(o.out.ends_with("\nFatal error code 805: file error\n")) << threads;
        // each row started shows its number after three backspaces
        std::size_t rows_started = 0;
        for (std::size_t at = o.err.find("\b\b\b"); at != std::string::npos; at = o.err.find("\b\b\b", at + 3))
            ++rows_started;
        // Half of the 3000 rows is a generous bound. A run that noticed the failed write only at
        // the end would have started all of them.
        EXPECT_LT(rows_started, 1500u) << threads;
        EXPECT_TRUE(folder.entries().empty()) << threads;
    }
}

TEST(ProcessBoundary, threads_the_system_refuses_leave_the_png_to_fewer_threads)
{
    if (!address_space_can_be_limited)
        GTEST_SKIP() << "the sanitizer runtimes need the address space";
    // fourteen groups to compress
    const std::string scene = lit_scene("X_RES 100 Y_RES 3000", "H.TGA");
    scratch_folder reference_folder;
    put_file(reference_folder / ".lumivex-scene", scene);
    ASSERT_EQ(run_child(program, {"-o", "M.PNG", "-threads", "8"}, reference_folder).status, 0);
    // The image of an unhindered run with eight threads. The limited runs ask for eight as well
    // but get fewer, and must still give the same bytes, so the way the work is shared out may not
    // show in the file.
    const std::string png = read_all(reference_folder / "M.PNG");
    // room for some threads' stacks, and for none
    for (rlim_t megabytes : {150, 80, 40}) {
        scratch_folder folder;
        put_file(folder / ".lumivex-scene", scene);
        const child_outcome o = run_child(program, {"-o", "M.PNG", "-threads", "8"}, folder,
                                          {boundary::input::scene, boundary::output::file, RLIMIT_AS, megabytes << 20});
        EXPECT_EQ(o.status, 0) << megabytes << " MB\n" << o.out << o.err;
        EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"M.PNG", png}})) << megabytes << " MB";
    }
}

TEST(ProcessBoundary, two_runs_writing_one_name_each_leave_a_whole_image)
{
    scratch_folder folder;
    put_file(folder / ".lumivex-scene", lit_scene("X_RES 8 Y_RES 20000", "H.TGA"));
    const child tall = start_child(program, {}, folder, {}, true);
    // The order matters: the scene file is rewritten in place below, and it is also the standard
    // input of this first run. Once progress appears, the first run has read its scene. After that
    // its unread error pipe fills up and holds it back until wait_for empties it, so the second
    // run finishes in between.
    read_until(tall, "Processing Line:");
    // a second run of another size finishes while the first is rendering
    put_file(folder / ".lumivex-scene", lit_scene("X_RES 8 Y_RES 5", "H.TGA"));
    EXPECT_EQ(run_child(program, {}, folder).status, 0);
    EXPECT_EQ(read_all(folder / "H.TGA").size(), 18u + 3u * 8u * 5u);
    EXPECT_EQ(wait_for(tall, folder).status, 0);
    const std::map<std::string, std::string> left = folder.entries();
    ASSERT_EQ(left.size(), 1u);
    const std::string& image = left.at("H.TGA");
    EXPECT_EQ(image.size(), 18u + 3u * 8u * 20000u);
    // The tall image, which was completed last, has to win with its own header: 20000 is 0x4e20,
    // stored low byte first as 20 4e after the width 08 00.
    EXPECT_EQ(image.substr(12, 4), std::string("\x08\x00\x20\x4e", 4));
}

TEST(ProcessBoundary, a_fifo_is_written_into)
{
    const reference_run lit = reference(scene_40x30);
    scratch_folder folder;
    put_file(folder / ".lumivex-scene", scene_40x30);
    ASSERT_EQ(mkfifo((folder / "H.TGA").c_str(), 0644), 0);
    // Opened before the child starts, so that the program finds a reader at the other end of the
    // FIFO. The final check for "<special>" shows that the FIFO was written into and not replaced
    // by a regular file.
    fifo_reader reader(folder / "H.TGA");
    const child_outcome o = run_child(program, {}, folder);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(reader.finish(), lit.image);
    EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"H.TGA", "<special>"}}));
}

// Width and height as two bytes each, the low byte first. The high bytes are fixed at 0, so this
// serves sizes up to 255 only; 2 x 1 gives 02 00 01 00.
std::string raw_header(int width, int height)
{
    return {static_cast<char>(width), 0, static_cast<char>(height), 0};
}

// One row of two pixels (red 1 2, green 3 4, blue 5 6) as raw and as TARGA.
const std::string tiny_raw = raw_header(2, 1) + std::string("\0\0\1\2\3\4\5\6", 8);
// The samples change order between the formats: the raw row holds all red, then all green, then
// all blue, while this one holds each pixel as blue, green, red, so 5 3 1 and then 6 4 2. The
// header is built with its length given, because it is full of zero bytes.
const std::string tiny_targa = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x18\x20", 18) + "\5\3\1\6\4\2";

TEST(ProcessBoundary, a_symbolic_link_is_followed_and_the_file_it_points_at_replaced)
{
    const reference_run lit = reference(scene_40x30);
    struct link_case {
        const char* link;
        const char* target;     // as the link holds it
        const char* replaced;   // the file that gets the image
    };
    const link_case links[] = {
        {"H.TGA", "KEPT/REAL.TGA", "KEPT/REAL.TGA"},
        // a relative target is relative to the link's own folder
        {"SUB/H.TGA", "REAL.TGA", "SUB/REAL.TGA"},
    };
    for (const link_case& l : links)
        for (const bool converter : {false, true}) {
            scratch_folder folder;
            std::map<std::string, std::string> expected{{l.link, "<link>"}};
            if (converter) {
                put_file(folder / "A.RAW", tiny_raw);
                expected["A.RAW"] = tiny_raw;
            } else {
                put_file(folder / ".lumivex-scene", scene_40x30);
            }
            fs::create_directories((folder / l.link).parent_path());
            fs::create_directories((folder / l.replaced).parent_path());
            put_file(folder / l.replaced, old_image);
            // The target is stored as written. For SUB/H.TGA it is REAL.TGA, meaning SUB/REAL.TGA;
            // a program that looked it up from its working folder would create REAL.TGA one level
            // higher, and the comparison of the whole folder would show it.
            fs::create_symlink(l.target, folder / l.link);
            const child_outcome o = converter ? run_child(raw_program, {"A.RAW", l.link}, folder)
                                              : run_child(program, {"-o", l.link}, folder);
            EXPECT_EQ(o.status, 0) << l.link << (converter ? " by lumivex-raw\n" : "\n") << o.out << o.err;
            expected[l.replaced] = converter ? tiny_targa : lit.image;
            EXPECT_EQ(folder.entries(), expected) << l.link << (converter ? " by lumivex-raw" : "");
        }
}

TEST(ProcessBoundary, lumivex_raw_replaces_its_output_by_the_same_rules)
{
    const std::string& raw = tiny_raw;
    const std::string& targa = tiny_targa;
    struct raw_case {
        const char* what;
        std::string input;
        std::map<std::string, std::string> before;   // besides A.RAW
        int status;
        std::string err;
        std::map<std::string, std::string> after;
    };
    const std::string stale = ".OUT.TGA.partial-0";
    // A width of 0 is valid: the row has its two leading bytes and no samples, and the output is
    // the bare 18-byte header. The damaged input stops after 7 bytes, the 4 of the header and 3 of
    // the row's 8, so it must be refused before the earlier output is given up.
    const raw_case cases[] = {
        {"a width of 0", raw_header(0, 1) + std::string(2, '\0'), {}, 0, "",
         {{"OUT.TGA", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\0\0\1\0\x18\x20", 18)}}},
        {"a stale temporary beside the output goes with the complete file", raw,
         {{stale, "left by a killed run"}, {"OUT.TGA", old_image}}, 0, "", {{"OUT.TGA", targa}}},
        {"a damaged input keeps the earlier output", raw.substr(0, 7), {{"OUT.TGA", old_image}}, 1,
         "lumivex-raw: A.RAW: truncated: row 0 of 1 is incomplete (file ends after 7 bytes)\n",
         {{"OUT.TGA", old_image}}},
    };
    for (const raw_case& c : cases) {
        scratch_folder folder;
        put_file(folder / "A.RAW", c.input);
        for (const auto& [name, bytes] : c.before)
            put_file(folder / name, bytes);
        const child_outcome o = run_child(raw_program, {"A.RAW", "OUT.TGA"}, folder);
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
        EXPECT_EQ(o.err, c.err) << c.what;
        // The input is expected to be unchanged in every case, so it is added to what the case
        // itself lists.
        std::map<std::string, std::string> after = c.after;
        after["A.RAW"] = c.input;
        EXPECT_EQ(folder.entries(), after) << c.what;
    }

    // a FIFO gets the bytes
    scratch_folder folder;
    put_file(folder / "A.RAW", raw);
    ASSERT_EQ(mkfifo((folder / "P.TGA").c_str(), 0644), 0);
    fifo_reader reader(folder / "P.TGA");
    EXPECT_EQ(run_child(raw_program, {"A.RAW", "P.TGA"}, folder).status, 0);
    EXPECT_EQ(reader.finish(), targa);
    EXPECT_EQ(folder.entries(), (std::map<std::string, std::string>{{"A.RAW", raw}, {"P.TGA", "<special>"}}));
}

TEST(ProcessBoundary, copies_of_copies_stop_at_the_record_bound_before_memory_runs_out)
{
    // six levels of ten copies would take about 850 MB
    std::istringstream scene(nested_copies(6));
    std::ostringstream out, err;
    const char* argv[] = {"lumivex", nullptr};
    run_options options;
    // 64 MiB is far below what these million spheres need, so the run must stop by its own count
    // of record bytes and give the same report 806 as a real lack of memory.
    options.record_bytes = std::size_t{64} << 20;
    EXPECT_EQ(run_lumivex(1, argv, scene, out, err, options), 1);
    EXPECT_TRUE(out.str().ends_with("\nFatal error code 806: malloc failure\n")) << out.str();
}

} // namespace
} // namespace lumivex
