// Runs of one kind tested in one loop must give exactly what the record by
// record walk gives: the same image, report, progress text and faults.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

// A random scene of spheres and flat shapes, some in boxes, some behind holes,
// with mirrors, glass and dither; long runs cross the loop's step of 32.
std::string random_scene(unsigned seed)
{
    std::mt19937 draw(seed);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(draw); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(draw); };
    std::ostringstream s;
    s << "DEFAULT ( X_RES 48 Y_RES 30 DITHER " << pick(3) << " )\nFILE_NAME R.TGA\n"
      << "OBSERVER ( POS ( 0 3 -9 ) LOOKAT ( 0 0.5 0 ) )\n"
      << "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.9 0.9 1 ) )\n"
      << "LAMP ( POS ( 6 9 -6 ) RADIUS 1 DIST 14 )\nLAMP ( POS ( -7 4 -3 ) RADIUS 1 DIST 8 )\n"
      << "PATTERN ( NAME hole X_SIZE 0.5 Y_SIZE 0.5 CIRCLE ( RADIUS 0.15 ) )\n";
    const char* finishes[] = {"DIFF ( 0.7 0.5 0.3 )", "MIRROR ( 0.7 0.7 0.7 ) DIFF ( 0.2 0.2 0.2 )",
                              "TRANS ( 0.8 0.8 0.8 ) INDEX 1.3 DENSITY ( 0.1 0.2 0.3 )",
                              "DIFF ( 0.3 0.8 0.4 ) REFLECT 0.6 SREFLECT 12"};
    auto shape = [&] {
        const double x = real(-4, 4), y = real(-0.5, 3), z = real(-2, 6);
        const char* finish = finishes[pick(4)];
        const char* hole = pick(6) == 0 ? " REMOVE hole" : "";
        switch (pick(4)) {
        case 0:
            s << "SPHERE ( POS ( " << x << ' ' << y << ' ' << z << " ) RADIUS " << real(0.1, 1.2);
            break;
        case 1:
            s << "PARALLELOGRAM ( POS ( " << x << ' ' << y << ' ' << z << " ) V1 ( " << real(-2, 2) << " 0 "
              << real(-1, 1) << " ) V2 ( " << real(-1, 1) << ' ' << real(0.2, 2) << ' ' << real(-1, 1) << " )";
            break;
        case 2:
            s << "TRIANGLE ( POS ( " << x << ' ' << y << ' ' << z << " ) V1 ( " << real(-2, 2) << ' '
              << real(-1, 1) << " 0.3 ) V2 ( 0 " << real(0.2, 2) << ' ' << real(-1, 1) << " )";
            break;
        default:
            s << "RING ( POS ( " << x << ' ' << y << ' ' << z << " ) V1 ( 1 0 " << real(-1, 1)
              << " ) V2 ( 0 1 0 ) RAD_1 " << real(0, 0.3) << " RAD_2 " << real(0.3, 1.2);
            break;
        }
        s << ' ' << finish << hole << " )\n";
    };
    // runs of one kind, broken by boxes and by other kinds; a box may hold
    // another, with runs before and after it
    for (int group = 0; group < 8; ++group) {
        const bool boxed = pick(3) == 0;
        if (boxed)
            s << "BEGIN_BBOX\n";
        for (int i = pick(20); i >= 0; --i)
            shape();
        if (boxed && pick(2) == 0) {
            s << "BEGIN_BBOX\n";
            for (int i = pick(6) + 1; i >= 0; --i)
                shape();
            s << "END_BBOX\n";
            for (int i = pick(4); i >= 0; --i)
                shape();
        }
        if (boxed)
            s << "END_BBOX\n";
    }
    for (int i = 0; i < 150; ++i)
        s << "SPHERE ( POS ( " << real(-6, 6) << ' ' << real(-1, 4) << ' ' << real(4, 12) << " ) RADIUS 0.2 )\n";
    for (int i = 0; i < 90; ++i)
        s << "TRIANGLE ( POS ( " << real(-6, 6) << ' ' << real(-1, 4) << " 3 ) V1 ( 0.4 0 0.1 ) V2 ( 0 0.4 0 ) )\n";
    // smooth triangles run like plain ones; now and then one behind a hole
    for (int i = 0; i < 70; ++i)
        s << "SMOOTH_TRIANGLE ( POS ( " << real(-6, 6) << ' ' << real(-1, 4) << ' ' << real(1, 5)
          << " ) V1 ( 0.6 0 0.1 ) V2 ( 0 0.5 " << real(-0.3, 0.3) << " ) NPOS ( " << real(-1, 1)
          << " 0 -1 ) NV1 ( 0 " << real(-1, 1) << " -1 ) NV2 ( 1 1 -1 ) " << finishes[pick(4)]
          << (pick(8) == 0 ? " REMOVE hole" : "") << " )\n";
    return s.str();
}

void expect_same_as_plain_walk(const std::string& what, const std::string& scene,
                               const std::vector<std::string>& args, int status = 0)
{
    // without a hierarchy every list is walked, the world's long ones too
    run_options packed_walk;
    packed_walk.hierarchy = false;
    run_options plain = packed_walk;
    plain.packed_runs = false;
    const run_result walked = run_scene(scene, args, plain);
    const run_result packed = run_scene(scene, args, packed_walk);
    EXPECT_EQ(walked.status, status) << what << "\n" << walked.out;
    EXPECT_EQ(packed.status, walked.status) << what;
    EXPECT_EQ(packed.out, walked.out) << what;
    EXPECT_EQ(packed.err, walked.err) << what;
    EXPECT_EQ(packed.files, walked.files) << what;
}

TEST(PackedRuns, the_gallery_gives_the_bytes_of_the_plain_walk)
{
    const auto dir = std::filesystem::path(LUMIVEX_SOURCE_DIR) / "scenes";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".scn")
            continue;
        const std::string name = "scenes/" + entry.path().filename().string();
        expect_same_as_plain_walk(name, testing::read_source_file(name), {"-xres", "80", "-yres", "50"});
    }
}

TEST(PackedRuns, random_scenes_give_the_bytes_of_the_plain_walk)
{
    for (unsigned seed = 1; seed <= 24; ++seed)
        expect_same_as_plain_walk("seed " + std::to_string(seed), random_scene(seed), {});
}

TEST(PackedRuns, a_flat_shape_without_a_plane_is_passed_over_as_the_walk_does)
{
    // the second triangle's edges are parallel: a ray never meets its plane
    const std::string scene = "DEFAULT ( X_RES 9 Y_RES 7 )\nFILE_NAME D.TGA\nOBSERVER ( POS ( 0 0 -5 ) LOOKAT ( 0 0 0 ) )\n"
                              "TRIANGLE ( POS ( -1 -1 0 ) V1 ( 2 0 0 ) V2 ( 0 2 0 ) )\n"
                              "TRIANGLE ( POS ( -1 -1 1 ) V1 ( 2 0 0 ) V2 ( 4 0 0 ) )\n"
                              "TRIANGLE ( POS ( -1 -1 2 ) V1 ( 2 0 0 ) V2 ( 0 2 0 ) )\n";
    expect_same_as_plain_walk("degenerate triangle", scene, {});
}

} // namespace
} // namespace lumivex
