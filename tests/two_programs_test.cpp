// lumivex and lumivex87 come from the same sources: on this machine they must
// agree byte for byte on standard output, standard error and the image, with
// each other and with the entry the tests call in process.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivex {
namespace {

using testing::run_program;
using testing::run_result;

struct program_case {
    const char* name;
    std::string scene;
    std::vector<std::string> args;
};

// The order matters: the in-process comparison below picks entry 1, shapes, by its index, so new
// cases belong after it. Scene files are read again on each call.
std::vector<program_case> cases()
{
    return {
        {"demo", testing::read_source_file("scenes/demo.scn"), {"-xres", "96", "-yres", "60"}},
        {"shapes", testing::read_source_file("scenes/shapes.scn"), {"-xres", "96", "-yres", "60"}},
        {"patterns", testing::read_source_file("scenes/patterns.scn"), {"-xres", "96", "-yres", "60"}},
        {"holes", testing::read_source_file("scenes/holes.scn"), {"-xres", "96", "-yres", "60"}},
        {"smooth triangles", testing::read_source_file("scenes/21_smooth_triangles.scn"), {"-xres", "96", "-yres", "60"}},
        {"glass and mirror",
         "DEFAULT ( X_RES 40 Y_RES 25 ) FILE_NAME G.RAW SKY ( ZENITH ( 0.1 0.2 0.9 ) HORIZ ( 0.9 0.9 1 ) )\n"
         "OBSERVER ( POS ( 0 2 -8 ) LOOKAT ( 0 0 0 ) )\n"
         "LAMP ( POS ( 5 9 -6 ) RADIUS 1 DIST 12 ) LAMP ( POS ( -6 5 -3 ) RADIUS 1 DIST 8 AMB ( 0.6 0.5 0.4 ) )\n"
         "SPHERE ( POS ( 0 -1001 0 ) RADIUS 1000 DIFF ( 0.6 0.6 0.5 ) )\n"
         "SPHERE ( POS ( -1.2 0 0 ) RADIUS 1 TRANS ( 0.9 0.9 0.9 ) INDEX 1.5 DIFF ( 0.1 0.1 0.1 ) )\n"
         "SPHERE ( POS ( 1.2 0 1 ) RADIUS 1 MIRROR ( 0.8 0.8 0.8 ) REFLECT 0.7 SREFLECT 40 )\n",
         {}},
        {"showcase, 3 by 3 samples", testing::read_source_file("scenes/showcase.scn"),
         {"-xres", "48", "-yres", "30", "-aa", "3"}},
        {"showcase, adaptive", testing::read_source_file("scenes/showcase.scn"),
         {"-xres", "48", "-yres", "30", "-aa", "3", "-aathreshold", "16"}},
        {"fatal", "SPHERE ( POS ( 0 0 0 ) RADIUS -1 )\n", {}},
    };
}

TEST(TwoPrograms, give_identical_output_streams_and_images)
{
#ifndef LUMIVEX87_PROGRAM
    GTEST_SKIP() << "lumivex87 is not built here: long double is not the x87 type";
#else
    // Each program gets its own scratch directory, so neither can pick up the other's files. The
    // statuses are compared with each other, not with 0, because the fatal case has to end alike
    // in both as well.
    for (const program_case& c : cases()) {
        const run_result portable = run_program(LUMIVEX_PROGRAM, c.scene, c.args);
        const run_result x87 = run_program(LUMIVEX87_PROGRAM, c.scene, c.args);
        EXPECT_EQ(portable.status, x87.status) << c.name;
        EXPECT_EQ(portable.out, x87.out) << c.name;
        EXPECT_EQ(portable.err, x87.err) << c.name;
        // Comparing the whole maps covers names as well as bytes: an image that only one program
        // wrote fails here.
        EXPECT_EQ(portable.files, x87.files) << c.name;
        // Two programs that both printed nothing could still agree on everything above, so some
        // output is required.
        EXPECT_FALSE(portable.out.empty()) << c.name;
    }
#endif
}

TEST(TwoPrograms, the_built_program_matches_the_in_process_entry)
{
    const program_case c = cases()[1];
    const run_result built = run_program(LUMIVEX_PROGRAM, c.scene, c.args);
    const run_result in_process = testing::run_scene(c.scene, c.args);
    // Two runs that stopped at the same error would match each other below; requiring status 0
    // rules that out, and the output is shown to explain a failure.
    EXPECT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(built.out, in_process.out);
    EXPECT_EQ(built.err, in_process.err);
    EXPECT_EQ(built.files, in_process.files);
}

TEST(TwoPrograms, a_scene_of_several_pieces_read_ahead_matches_the_one_read_word_by_word)
{
    // the program reads a regular file of more than one piece ahead, on
    // threads of its own; the entry in process reads its stream word by word
    std::string scene = "DEFAULT ( X_RES 48 Y_RES 30 ) FILE_NAME P.TGA\n"
                        "OBSERVER ( POS ( 0 0 -60 ) LOOKAT ( 0 0 0 ) ) LAMP ( POS ( 20 30 -40 ) RADIUS 1 DIST 60 )\n";
    // The text grows until it reaches 400 KiB, so its size and not a sphere count ends the loop.
    // Centres fill layers of 80 by 60 points, one unit apart, so with radius 0.45 no two spheres
    // touch. For i = 4885 the centre is -35 -29 1.5: 4885 % 80 is 5, 4885 / 80 is 61 and leaves 1
    // after % 60, and 4885 / 4800 is 1.
    for (int i = 0; scene.size() < 400 * 1024; ++i)
        scene += "SPHERE ( POS ( " + std::to_string(i % 80 - 40) + " " + std::to_string(i / 80 % 60 - 30) + " " +
                 std::to_string(i / 4800) + ".5 ) RADIUS 0.45 DIFF ( 0.7 0.5 0.3 ) )  { sphere " +
                 std::to_string(i) + " }\n";
    const std::vector<std::string> args{"-threads", "4"};
    const run_result built = run_program(LUMIVEX_PROGRAM, scene, args);
    const run_result in_process = testing::run_scene(scene, args);
    EXPECT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(built.out, in_process.out);
    EXPECT_EQ(built.err, in_process.err);
    EXPECT_EQ(built.files, in_process.files);
}

} // namespace
} // namespace lumivex
