// Whole runs: scene text in; exit status, standard output, standard error and
// the image file out.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

// Standard output starts with this text even when the run fails, so expected outputs below are
// built as banner plus the rest. It ends in a blank line, and a report adds its own leading line
// feed after that.
const std::string banner =
    "\nLumivex: a batch ray tracer for still images\nVersion 1.6\nPorted to the PC, with TARGA output\n\n";

// A camera at the origin looking along +z, a small image, no dither.
std::string small_scene(const std::string& body, const std::string& file = "OUT.TGA", int width = 4, int height = 2)
{
    return "DEFAULT ( X_RES " + std::to_string(width) + " Y_RES " + std::to_string(height) +
           " DITHER 0 )\n"
           "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) )\n"
           "FILE_NAME " + file + "\n" + body;
}

std::string bytes(std::initializer_list<int> values)
{
    // Built byte by byte because the expected headers and pixels hold zeros, at which a string
    // made from a plain C literal would end. Values run from 0 to 255: bytes({0, 127, 255}) is
    // three bytes long.
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// A fault found while the scene is being read carries the number of the line reached. SIZE stands
// on the second line, after a SKY that is accepted, so the report says 2.
TEST(FatalReports, while_reading_name_the_input_line)
{
    const run_result r = run_scene("SKY ( )\nSPHERE ( POS ( 0 0 0 ) RADIUS 2 SIZE 3 )\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "\nInput line number 2\n\nFatal error code 211: undefined parameter\n");
    // The progress texts go to standard error once rendering begins, so an empty stream shows that
    // the run stopped before that point.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files.empty());
}

// These faults can only be judged once the whole scene is known, so the report follows the banner
// directly, with no "Input line number". The scenes are well formed as text; what fails is a
// missing or unusable setting, or a value from the command line.
TEST(FatalReports, after_reading_name_no_line)
{
    struct {
        const char* what;
        std::string scene;
        std::vector<std::string> args;
        // What must follow the banner, to the last character: the comparison below is for
        // equality, so extra output would fail the case as well.
        std::string report;
    } cases[] = {
        {"no observer", "FILE_NAME A.TGA SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n", {},
         "\nFatal error code 1: no observer defined\n"},
        {"missing FILE_NAME", "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) ) SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n", {},
         "\nFatal error code 804: file error\n"},
        {"no such directory", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n", "NOWHERE/A.TGA"), {},
         "\nFatal error code 804: file error\n"},
        {"-xres 0", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-xres", "0"},
         "\nFatal error code 4: parameter should be >= 0\n"},
        {"-yres -5", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-yres", "-5"},
         "\nFatal error code 6: parameter should be >= 0\n"},
        {"-aspect 0", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-aspect", "0"},
         "\nFatal error code 8: parameter should be >= 0\n"},
        {"-foclen 0.5", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-foclen", "0.5"},
         "\nFatal error code 8: parameter should be >= 0\n"},
        {"-xres last", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-xres"},
         "\nFatal error code 3: too few parameters\n"},
        {"-foclen last", small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-foclen"},
         "\nFatal error code 9: too few parameters\n"},
        {"LOOKAT at POS", "FILE_NAME A.TGA OBSERVER ( POS ( 1 1 1 ) LOOKAT ( 1 1 1 ) ) SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n",
         {}, "\nFatal error code 610: illegal parameter\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(c.scene, c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, banner + c.report) << c.what;
        // No image may be left behind: the options and the observer are checked before the output
        // file is created.
        EXPECT_TRUE(r.files.empty()) << c.what;
    }
}

// Input lines are counted from 1 in a signed 16-bit number that wraps, and the report leaves the
// line out when the number is negative. Zero is still shown, which is why 65535 line feeds give
// "Input line number 0": 1 + 65535 = 65536, whose low 16 bits are 0.
TEST(FatalReports, the_line_counter_keeps_16_bits)
{
    // the failing word's own line feed is counted before the report
    const struct {
        std::size_t line_feeds;
        std::string line;
    } cases[] = {
        {32766, "\nInput line number 32767\n"},
        {32767, ""},   // line 32768 is negative in 16 bits: no line is shown
        {65535, "\nInput line number 0\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(std::string(c.line_feeds - 1, '\n') + "BOGUS\n");
        EXPECT_EQ(r.status, 1) << c.line_feeds;
        EXPECT_EQ(r.out, banner + c.line + "\nFatal error code 207: syntax error\n") << c.line_feeds;
    }
}

// Number 805 is for a file that opens but does not take the data; one that cannot be opened at all
// gives 804, as the missing directory above shows.
TEST(FatalReports, an_image_that_cannot_be_written_is_805)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // the output opens, but every write to it fails: the device is full
    const auto full_output = [] { std::filesystem::create_symlink("/dev/full", "OUT.TGA"); };
    // The link has to exist under the scene's own file name before the program opens its output,
    // so that the open follows it to the device. The callback uses a relative path and therefore
    // relies on running in the directory the image goes to.
    const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {}, 1, full_output);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "\nFatal error code 805: file error\n");
}

// Number 9 is shared with a -foclen that lacks its value; the message text tells the two apart.
// The usage line belongs to the unknown option only, and it comes between the banner and the
// report.
TEST(FatalReports, an_unknown_option_prints_the_usage_line_first)
{
    const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "Usage: lumivex [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n"
                              "\nFatal error code 9: illegal command line option\n");
}

// Both inputs are faulty: the sphere has no POS, and -xres 0 alone would give error 4. The report
// must be the one for the scene, since the values of these options are judged after the scene has
// been read.
TEST(FatalReports, a_scene_error_comes_before_an_error_of_the_classic_options)
{
    const run_result r = run_scene("SPHERE ( RADIUS 2 )\n", {"-xres", "0"});
    EXPECT_EQ(r.out, banner + "\nInput line number 1\n\nFatal error code 212: too few parameters\n");
}

// Rows go to the file as the render proceeds, so a fault in the last row leaves a shortened image
// instead of none. The sphere lies below the line of sight, which is why the upper rows finish
// without touching it.
TEST(FatalReports, a_fault_while_rendering_keeps_the_rows_already_written)
{
    // the glass with INDEX 0 is met first in row 3 (of 4)
    const run_result r = run_scene(
        small_scene("SPHERE ( POS ( 0 -3.5 10 ) RADIUS 1 TRANS ( 1 1 1 ) INDEX 0 )\n", "OUT.TGA", 4, 4));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "\nFatal error code 603: an index of refraction is 0\n");
    // ASSERT rather than EXPECT, because at() on the next line would throw if the file were
    // absent.
    ASSERT_EQ(r.files.count("OUT.TGA"), 1u);
    // The 18 bytes of the TARGA header plus rows 0 to 2, each of 4 pixels of 3 bytes: 18 + 36 =
    // 54. A complete image would have 66.
    EXPECT_EQ(r.files.at("OUT.TGA").size(), 18u + 3 * 4 * 3);
}

// Patterns and instances are resolved while the scene is read, so a name must be defined before
// the place that uses it, and a fault is reported with its line.
TEST(FatalReports, pattern_and_instance_faults_name_the_input_line)
{
    const std::string library = "BEGIN_INSTANCES SPHERE ( POS ( 0 0 0 ) RADIUS 1 NAME ball ) END_INSTANCES\n";
    const struct {
        const char* what;
        std::string scene;
        std::string report;
    } cases[] = {
        {"a pattern used before its definition",
         "SPHERE ( POS ( 0 0 0 ) RADIUS 1\n PATTERN dots )\nPATTERN ( X_SIZE 1 Y_SIZE 1 NAME dots CIRCLE ( RADIUS 1 ) )\n",
         "\nInput line number 2\n\nFatal error code 1101: pattern not found\n"},
        {"a polygon of two points",
         "PATTERN ( X_SIZE 1 Y_SIZE 1 NAME p\n POLYGON ( POINT ( 0 0 ) POINT ( 1 1 ) ) )\n",
         "\nInput line number 2\n\nFatal error code 1108: too few parameters\n"},
        {"a point of three numbers",
         "PATTERN ( X_SIZE 1 Y_SIZE 1 NAME p POLYGON ( POINT ( 0 0 0 ) ) )\n",
         "\nInput line number 1\n\nFatal error code 1106: right paren expected\n"},
        {"a pattern without shapes", "PATTERN ( X_SIZE 1 Y_SIZE 1 NAME p )\n",
         "\nInput line number 1\n\nFatal error code 1110: too few parameters\n"},
        {"an instance of an unknown name", library + "\nINSTANCE_OF ( NAME cube POS ( 0 0 0 ) )\n",
         "\nInput line number 3\n\nFatal error code 1205: undefined name\n"},
        {"an instance without a position", library + "INSTANCE_OF ( NAME ball )\n",
         "\nInput line number 2\n\nFatal error code 1204: too few parameters\n"},
        {"an instance with attributes", library + "INSTANCE_OF ( NAME ball AMB ( 1 1 1 ) )\n",
         "\nInput line number 2\n\nFatal error code 1203: undefined parameter\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(c.scene);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, banner + c.report) << c.what;
        EXPECT_TRUE(r.files.empty()) << c.what;
    }
}

// A tile whose only shape holds the whole near half of a sphere of radius 100
// centred at z = 110, which fills the view.
const std::string near_half = "PATTERN ( X_SIZE 1000 Y_SIZE 1000 NAME near_half\n"
                              "  RECTANGLE ( START_X -1 START_Y 800 END_X 1001 END_Y 999 AMB ( 0 0 1 ) ) )\n";

// The text in extra lands inside the parentheses of the SPHERE, so it must consist of sphere
// parameters. The near surface is at z = 110 - 100 = 10, in front of the camera, and the plain
// colour is red, which tells it from the blue of near_half.
std::string front_sphere(const std::string& extra)
{
    return "SPHERE ( POS ( 0 0 110 ) RADIUS 100 AMB ( 1 0 0 ) " + extra + " )\n";
}

// Multipliers and tile sizes are not checked when the scene is read but when a ray first needs the
// pattern. A multiplier of 0 matters only under PATTERN: with REMOVE, or with no pattern, the run
// completes. A tile size of 0 or NAN stops the run, and the REMOVE case shows that this check
// applies to holes too.
TEST(Patterns, faults_of_a_pattern_in_use_stop_the_render_at_the_first_hit)
{
    const struct {
        const char* what;
        std::string scene;
        std::string report;   // empty: the run completes
    } cases[] = {
        {"XMULT 0 under a PATTERN", near_half + front_sphere("PATTERN near_half XMULT 0"),
         "\nFatal error code 1002: a pattern multiplier is 0\n"},
        {"YMULT 0 under a PATTERN", near_half + front_sphere("PATTERN near_half YMULT 0"),
         "\nFatal error code 1002: a pattern multiplier is 0\n"},
        {"XMULT 0 with a REMOVE pattern", near_half + front_sphere("REMOVE near_half XMULT 0 YMULT 0"), ""},
        {"XMULT 0 without a pattern", front_sphere("XMULT 0 YMULT 0"), ""},
        {"a PATTERN of width 0",
         "PATTERN ( X_SIZE 0 Y_SIZE 1 NAME flat CIRCLE ( RADIUS 1 ) )\n" + front_sphere("PATTERN flat"),
         "\nFatal error code 1007: illegal parameter\n"},
        {"a width read from NAN",
         "PATTERN ( X_SIZE NAN Y_SIZE 1 NAME flat CIRCLE ( RADIUS 1 ) )\n" + front_sphere("PATTERN flat"),
         "\nFatal error code 1007: illegal parameter\n"},
        {"a REMOVE pattern of height 0",
         "PATTERN ( X_SIZE 1 Y_SIZE 0 NAME flat CIRCLE ( RADIUS 1 ) )\n" + front_sphere("REMOVE flat"),
         "\nFatal error code 1007: illegal parameter\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(small_scene(c.scene));
        if (c.report.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << r.out;
            // A completed run has no report to compare, and its image is longer than the header,
            // so the checks below would not hold for it.
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, banner + c.report) << c.what;
        // the header is written before the render starts
        ASSERT_EQ(r.files.count("OUT.TGA"), 1u) << c.what;
        // Just the header: since the sphere fills the view, the first ray already meets the fault
        // and no row is finished.
        EXPECT_EQ(r.files.at("OUT.TGA").size(), 18u) << c.what;
    }
}

// A ray through a hole must go on past the whole sphere, including its far side at z = 210. The
// case of the sky decides this: with nothing else in the scene, a far side that counted as a hit
// would come out red instead of black. The yellow sphere begins at z = 2000 - 1980 = 20, nearer
// than that far side.
TEST(Patterns, a_hole_shows_what_lies_behind_and_never_the_back_of_the_same_sphere)
{
    // a yellow sphere behind, filling the view too; without it the view
    // shows the black of a scene without SKY
    const std::string yellow_behind = "SPHERE ( POS ( 0 0 2000 ) RADIUS 1980 AMB ( 1 1 0 ) )\n";
    const struct {
        const char* what;
        std::string scene;
        std::string pixel;   // blue, green, red
        // The expected number of pattern match checks, kept as text for the search in the report.
        // The 4 × 2 image sends 8 primary rays and each tests the pattern once, giving 8; a sphere
        // without a pattern gives 0.
        const char* checks;
    } cases[] = {
        {"the object behind", near_half + front_sphere("REMOVE near_half") + yellow_behind, bytes({0, 255, 255}), "8"},
        {"the sky", near_half + front_sphere("REMOVE near_half"), bytes({0, 0, 0}), "8"},
        {"no hole", near_half + front_sphere("") + yellow_behind, bytes({0, 0, 255}), "0"},
        {"a PATTERN colours instead", near_half + front_sphere("PATTERN near_half") + yellow_behind,
         bytes({255, 0, 0}), "8"},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(small_scene("DEFAULT ( DIFF ( 1 1 1 ) )\n" + c.scene));
        ASSERT_EQ(r.status, 0) << c.what << r.out;
        const std::string& f = r.files.at("OUT.TGA");
        ASSERT_EQ(f.size(), 18u + 4 * 2 * 3) << c.what;
        // Starts after the 18-byte header and moves one pixel of three bytes at a time, so the
        // failure message names the byte offset in the file.
        for (std::size_t i = 18; i < f.size(); i += 3)
            EXPECT_EQ(f.substr(i, 3), c.pixel) << c.what << ", byte " << i;
        // The blank after the number closes it, as the report pads to eight columns; without it,
        // "8" would also match 80.
        EXPECT_NE(r.out.find(std::string("  Pattern match checks    : ") + c.checks + " "), std::string::npos)
            << c.what << r.out;
    }
}

// The radius of 1 scaled by 100 and moved to z = 110 gives the same shape as front_sphere, so the
// copy covers the view and each pixel must have its colour.
TEST(Instances, copies_render_where_they_are_placed_and_are_not_counted)
{
    const run_result r = run_scene(small_scene(
        "BEGIN_INSTANCES SPHERE ( POS ( 0 0 0 ) RADIUS 1 NAME ball AMB ( 1 0.5 0 ) ) END_INSTANCES\n"
        "INSTANCE_OF ( NAME ball POS ( 0 0 110 ) SCALE ( 100 100 100 ) )\n",
        "OUT.TGA", 3, 2));
    ASSERT_EQ(r.status, 0) << r.out;
    // The total stays at 1 although the scene holds both the library ball and an instance of it.
    EXPECT_NE(r.out.find("  Objects:         1\n"), std::string::npos) << r.out;
    const std::string& f = r.files.at("OUT.TGA");
    ASSERT_EQ(f.size(), 18u + 3 * 2 * 3);
    // The copy takes its colour from the library ball. Green is 0.5 × 255 = 127.5, cut to 127, and
    // the order in the file is blue, green, red.
    for (std::size_t i = 18; i < f.size(); i += 3)
        EXPECT_EQ(f.substr(i, 3), bytes({0, 127, 255})) << i;
}

TEST(Warnings, obsolete_options_name_the_keyword_on_their_own_line)
{
    const run_result r = run_scene("\n\nFIRST_SCAN 10\n" + small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"));
    EXPECT_EQ(r.status, 0);
    const std::string expected = banner + "\nInput line number 3\nWarning: obsolete option\n (FIRST_SCAN)\n";
    // Only the beginning is compared, because the statistics of the finished run follow the
    // warning.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

// The counts follow from the image size: 4 × 2 = 8 primary rays, each followed by one shadow ray
// to the single lamp, make 16 rays. With one object, that is also 16 tests and 16 intersections.
// The comparison covers the padding after the numbers too, so a change of layout fails here.
TEST(Statistics, report_of_a_sphere_that_fills_the_view)
{
    const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 0 ) RADIUS 10 )\n"
                                               "LAMP ( POS ( 0 0 -20 ) RADIUS 1 DIST 20 )\n",
                                               "OUT.TGA"));
    ASSERT_EQ(r.status, 0) << r.out;
    // every primary ray hits the sphere from inside, and so does every shadow
    // ray on its way out to the lamp
    EXPECT_EQ(r.out, banner +
                         "World Statistics:\n"
                         "  Objects:         1\n"
                         "  Lamps:           1\n"
                         "  Intersect tests         : 16      \n"
                         "  Total Intersections     : 16      \n"
                         "     Object intersections : 16      \n"
                         "     Bbox   intersections : 0       \n"
                         "  Rays traced             : 16      \n"
                         "     Primary              : 8       \n"
                         "     To lamps             : 8       \n"
                         "     Refl. or Trans.      : 0       \n"
                         "  Pattern match checks    : 0       \n"
                         "  Image statistics\n"
                         "     X Resolution         : 4       \n"
                         "     Y Resolution         : 2       \n"
                         "     Aspect Ratio         : 0.6000  \n"
                         "\n  Data sent to: OUT.TGA\n\n");
}

// The command line wins over the scene: -xres 6 replaces X_RES 4 while the height of 2 stays,
// hence 6 × 2 = 12 primary rays. The lamp is still in the scene, so the 0 rays to lamps are due to
// NO_SHADOW alone.
TEST(Statistics, options_show_in_the_report_and_no_shadow_sends_no_rays_to_lamps)
{
    const run_result r = run_scene(small_scene("DEFAULT ( NO_SHADOW )\nSPHERE ( POS ( 0 0 0 ) RADIUS 10 )\n"
                                               "LAMP ( POS ( 0 0 -20 ) RADIUS 1 DIST 20 )\n"),
                                   {"-xres", "6", "-aspect", "1.5"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("     Primary              : 12      \n"), std::string::npos);
    EXPECT_NE(r.out.find("     To lamps             : 0       \n"), std::string::npos);
    EXPECT_NE(r.out.find("     X Resolution         : 6       \n"), std::string::npos);
    EXPECT_NE(r.out.find("     Aspect Ratio         : 1.5000  \n"), std::string::npos);
}

TEST(Options, a_size_is_its_leading_whole_number_in_16_bits)
{
    const struct {
        const char* value;
        int width;
    } cases[] = {
        {" 3", 3},         // leading blanks are skipped
        {"12abc", 12},     // the number ends at the first other character
        {"35.9", 35},      // a fraction is cut off
        {"70000", 4464},   // 70000 − 65536: only the low 16 bits are kept
    };
    for (const auto& c : cases) {
        // A height of one row keeps even the image of 4464 pixels across small.
        const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"),
                                       {"-xres", c.value, "-yres", "1"});
        ASSERT_EQ(r.status, 0) << c.value << r.out;
        const std::string shown = std::to_string(c.width);
        // Pads the number to the eight columns of the report, so the line feed directly after it
        // proves that no further digit was printed.
        EXPECT_NE(r.out.find("     X Resolution         : " + shown + std::string(8 - shown.size(), ' ') + "\n"),
                  std::string::npos)
            << c.value;
        const std::string& image = r.files.at("OUT.TGA");
        // TARGA stores the width in bytes 12 and 13, low byte first: 4464 is 112 + 256 × 17. The
        // casts keep a byte above 127 from counting as negative where char is signed.
        EXPECT_EQ(static_cast<unsigned char>(image[12]) + 256 * static_cast<unsigned char>(image[13]), c.width)
            << c.value;
    }
}

// The format sets a least width of 8, not a greatest. 1e300 has 301 digits before the point, so
// with ".0000" the value takes 306 characters, and the report must print them without cutting.
TEST(Statistics, a_huge_aspect_ratio_prints_all_its_digits)
{
    const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n"), {"-aspect", "1e300"});
    ASSERT_EQ(r.status, 0) << r.out;
    // the widest "%-8.4f" of a double has 309 digits before the point
    const int width = std::snprintf(nullptr, 0, "%-8.4f", 1e300);
    // One more than the measured width, since snprintf also writes a closing null; pop_back
    // removes it again so that it does not end up in the expected text.
    std::string digits(static_cast<std::size_t>(width) + 1, '\0');
    std::snprintf(digits.data(), digits.size(), "%-8.4f", 1e300);
    digits.pop_back();
    const std::string expected = "     Aspect Ratio         : " + digits + "\n\n  Data sent to: OUT.TGA\n\n";
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
    // substr would throw instead of failing the test cleanly.
    ASSERT_GE(r.out.size(), expected.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
}

// The counter is three characters wide and is overwritten in place: three backspaces, then the
// next row number. It is first printed as 0 along with its label and printed again when row 0
// starts, so three rows give 0, 0, 1, 2. No line feed follows the last one.
TEST(Progress, start_line_then_the_row_counter)
{
    const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n", "OUT.TGA", 2, 3));
    EXPECT_EQ(r.err, "Prepare to Wait Forever...\nProcessing Line:   0\b\b\b  0\b\b\b  1\b\b\b  2");
}

// A height of 0 in the scene is accepted, and the run ends normally with an image that has no
// pixels. The counter keeps its first 0, because its updates come from the rows.
TEST(Progress, no_rows_leaves_the_two_texts_and_the_header)
{
    const run_result r = run_scene(small_scene("SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n", "OUT.TGA", 2, 0));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "Prepare to Wait Forever...\nProcessing Line:   0");
    // Width 2 in bytes 12 and 13, height 0 in the two after them, then 24 bits per pixel.
    EXPECT_EQ(r.files.at("OUT.TGA"), bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 24, 32}));
}

// An orange sphere filling the view: ambient 1 × (1, 0.5, 0), no lamps, no dither.
const std::string orange = "SPHERE ( POS ( 0 0 0 ) RADIUS 10 AMB ( 1 0.5 0 ) )\n";

TEST(ImageFile, targa_header_and_blue_green_red_pixels)
{
    const run_result r = run_scene(small_scene(orange, "pic.Tga", 3, 2));
    ASSERT_EQ(r.status, 0) << r.out;
    // The name is turned to upper case before the file is made: pic.Tga in the scene becomes
    // PIC.TGA.
    ASSERT_EQ(r.files.count("PIC.TGA"), 1u);
    const std::string& f = r.files.at("PIC.TGA");
    // Type 2 is uncompressed true colour, the size is 3 × 2 with low bytes first, and the final 32
    // marks the top row as stored first.
    EXPECT_EQ(f.substr(0, 18), bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 32}));
    ASSERT_EQ(f.size(), 18u + 3 * 3 * 2);
    for (std::size_t i = 18; i < f.size(); i += 3)
        EXPECT_EQ(f.substr(i, 3), bytes({0, 127, 255})) << i;
}

// A name without TGA selects the raw layout: width and height as two bytes each, low byte first,
// then for each row its number in two bytes and its colours.
TEST(ImageFile, raw_layout_has_row_records_of_planes)
{
    const run_result r = run_scene(small_scene(orange, "pic.raw", 3, 2));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string& f = r.files.at("PIC.RAW");
    // Colours are stored as planes, not as pixels: three reds, then three greens, then three
    // blues. The values are those of the TARGA test, only their order differs.
    const std::string row_planes = bytes({255, 255, 255, 127, 127, 127, 0, 0, 0});
    EXPECT_EQ(f, bytes({3, 0, 2, 0}) + bytes({0, 0}) + row_planes + bytes({1, 0}) + row_planes);
}

// The name does not end in .tga, yet the size is that of a TARGA file: 18 + 3 = 21 bytes for one
// pixel. The raw layout would take 4 + 2 + 3 = 9.
TEST(ImageFile, the_layout_follows_tga_anywhere_in_the_name)
{
    const run_result r = run_scene(small_scene(orange, "my.tga.old", 1, 1));
    ASSERT_EQ(r.files.count("MY.TGA.OLD"), 1u);
    EXPECT_EQ(r.files.at("MY.TGA.OLD").size(), 18u + 3);
}

TEST(ImageFile, images_wider_than_768_pixels_render)
{
    const run_result r = run_scene(small_scene(orange, "WIDE.RAW", 1000, 1));
    ASSERT_EQ(r.status, 0) << r.out;
    // Size of the raw layout: 4 bytes of width and height, 2 of row number, and three planes of
    // 1000 bytes, 3006 in all.
    EXPECT_EQ(r.files.at("WIDE.RAW").size(), 4u + 2 + 3 * 1000);
}

// The sphere's own DITHER overrides the 0 that small_scene sets as default. In 16 bits 40000
// becomes 40000 - 65536 = -25536, which drives the channels far below zero; they must be held at 0
// and not wrap into some other byte.
TEST(ImageFile, negative_components_are_written_as_zero)
{
    // a wrapped DITHER takes thousands from every channel of a bright enough colour
    const run_result r = run_scene(small_scene(
        "SPHERE ( POS ( 0 0 0 ) RADIUS 10 AMB ( 0.2 0.2 0.2 ) DITHER 40000 )\n", "N.RAW", 8, 1));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string& f = r.files.at("N.RAW");
    // Byte 6 is the first colour value, after 4 bytes of width and height and 2 of row number.
    for (std::size_t i = 6; i < f.size(); ++i)
        EXPECT_EQ(f[i], 0) << i;
}

// The shipped scenes must run from start to end with the present keywords. The options replace the
// image size, so the test covers the scenes at 64 × 40 only.
TEST(ExampleScenes, render_completely)
{
    for (const char* name : {"demo", "patterns", "holes", "instances"}) {
        const std::string scene = testing::read_source_file(std::string("scenes/") + name + ".scn");
        // Stops on an empty text here, so that it is not mistaken for a scene that fails to
        // render.
        ASSERT_FALSE(scene.empty()) << name;
        const run_result r = run_scene(scene, {"-xres", "64", "-yres", "40"});
        EXPECT_EQ(r.status, 0) << name << r.out;
        // A single image is expected from each scene; its name is left to the scene and not
        // checked.
        EXPECT_EQ(r.files.size(), 1u) << name;
    }
}

} // namespace
} // namespace lumivex
