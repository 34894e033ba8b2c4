// Anti-aliasing: where the samples of a pixel lie, how they are averaged,
// which pixels the adaptive form supersamples, and the options.
#include "app/run.h"
#include "scan/scan.h"
#include "test_support.h"
#include "trace/antialias.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

TEST(SampleOffset, centres_of_equal_cells_across_the_pixel)
{
    const struct {
        int grid;
        std::vector<double> offsets;
    } cases[] = {
        {1, {0.0}},
        {2, {-0.25, 0.25}},
        {3, {-1.0 / 3.0, 0.0, 1.0 / 3.0}},
        {4, {-0.375, -0.125, 0.125, 0.375}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < c.grid; ++i)
            EXPECT_EQ(sample_offset(i, c.grid), c.offsets[i]) << c.grid << ", " << i;
    EXPECT_EQ(sample_offset(0, 16), -15.0 / 32.0);
    EXPECT_EQ(sample_offset(15, 16), 15.0 / 32.0);
}

TEST(SampleMean, rounds_to_nearest_with_halves_up_and_counts_negative_components_as_zero)
{
    const struct {
        std::vector<trace_color> samples;
        trace_color pixel;
    } cases[] = {
        {{{7, 8, 9}}, {7, 8, 9}},
        // 6 × 25 / 9 = 16.67 and 6 × 152 / 9 = 101.33
        {{{25, 152, 0}, {25, 152, 0}, {25, 152, 0}, {25, 152, 0}, {25, 152, 0}, {25, 152, 0}, {0, 0, 0}, {0, 0, 0},
          {0, 0, 0}},
         {17, 101, 0}},
        // 1.5 and 2.5 go up, 1.25 and 1.75 to the nearer
        {{{1, 2, 1}, {2, 3, 2}}, {2, 3, 2}},
        {{{1, 1, 2}, {1, 2, 2}, {1, 2, 2}, {2, 2, 1}}, {1, 2, 2}},
        // a sample written as 0 counts as 0
        {{{-50, 200, -7}, {200, -1000, 3}}, {100, 100, 2}},
    };
    for (const auto& c : cases) {
        sample_mean mean;
        for (const trace_color& s : c.samples)
            mean.add(s);
        const trace_color p = mean.pixel();
        EXPECT_EQ(p.red, c.pixel.red);
        EXPECT_EQ(p.green, c.pixel.green);
        EXPECT_EQ(p.blue, c.pixel.blue);
    }
    sample_mean full;
    for (int i = 0; i < 256; ++i)
        full.add({255, 255, 255});
    EXPECT_EQ(full.pixel().red, 255);
}

const std::string banner =
    "\nLumivex: a batch ray tracer for still images\nVersion 1.6\nPorted to the PC, with TARGA output\n\n";

// Four columns, two rows, looking along +z from the origin; x_scale is 4, so
// a sample at (column + right) meets the plane z = 1 at x = (1 − column − right) / 4
// (half_x is 2).  A flat plate without dither covers x ≥ 0.2: all of column 0,
// the samples of column 1 up to its centre, none of columns 2 and 3.  Its
// colour is AMB (0.6 0.5 0.1): 152, 127, 25.
const std::string half_covered_scene = "DEFAULT ( X_RES 4 Y_RES 2 ASPECT 1 DITHER 0 ) FOC_LENGTH 60\n"
                                       "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) ) FILE_NAME OUT.TGA\n"
                                       "PARALLELOGRAM ( POS ( 0.2 -10 1 ) V1 ( 10 0 0 ) V2 ( 0 20 0 ) "
                                       "AMB ( 0.6 0.5 0.1 ) )\n";

// Red, green and blue of a pixel of a TARGA image (written blue first).
std::vector<int> pixel(const std::string& targa, int width, int column, int row)
{
    const std::size_t at = 18 + 3 * (static_cast<std::size_t>(row) * width + column);
    return {static_cast<unsigned char>(targa[at + 2]), static_cast<unsigned char>(targa[at + 1]),
            static_cast<unsigned char>(targa[at])};
}

// The number after a label of the statistics report.
long report_number(const std::string& report, const std::string& label)
{
    const std::size_t at = report.find(label);
    return at == std::string::npos ? -1 : std::stol(report.substr(report.find(':', at) + 1));
}

TEST(AntiAliasing, a_pixel_on_a_flat_edge_is_the_rounded_mean_of_its_covered_samples)
{
    const struct {
        const char* grid;
        std::vector<int> edge_pixel;
    } cases[] = {
        {"1", {152, 127, 25}},     // the centre lies on the plate
        {"2", {76, 64, 13}},       // 2 of 4 samples: 63.5 and 12.5 go up
        {"3", {101, 85, 17}},      // 6 of 9: 101.33, 84.67, 16.67
        {"4", {114, 95, 19}},      // 12 of 16: 95.25, 18.75
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(half_covered_scene, {"-aa", c.grid});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string& image = r.files.at("OUT.TGA");
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(pixel(image, 4, 0, row), (std::vector<int>{152, 127, 25})) << c.grid;
            EXPECT_EQ(pixel(image, 4, 1, row), c.edge_pixel) << c.grid;
            EXPECT_EQ(pixel(image, 4, 2, row), (std::vector<int>{0, 0, 0})) << c.grid;
        }
        const int n = std::stoi(c.grid);
        EXPECT_EQ(report_number(r.out, "Primary"), 8L * n * n) << c.grid;
    }
}

TEST(AntiAliasing, adaptive_samples_only_the_pixels_at_an_edge)
{
    // columns 1 and 2 differ in their one-ray colours; 0 and 3 match their
    // neighbours.  8 noise-free rays decide, then per row 1 + 9 + 9 + 1.
    const run_result full = run_scene(half_covered_scene, {"-aa", "3"});
    const run_result adaptive = run_scene(half_covered_scene, {"-aa", "3", "-aathreshold", "100"});
    ASSERT_EQ(adaptive.status, 0) << adaptive.out;
    EXPECT_EQ(adaptive.files, full.files);
    EXPECT_EQ(report_number(adaptive.out, "Primary"), 8 + 2 * 20);
    // no difference above 152 in this picture: every pixel keeps its one ray
    const run_result above_all = run_scene(half_covered_scene, {"-aa", "3", "-aathreshold", "152"});
    const run_result one_ray = run_scene(half_covered_scene);
    EXPECT_EQ(above_all.files, one_ray.files);
    EXPECT_EQ(report_number(above_all.out, "Primary"), 8 + 8);
}

TEST(AntiAliasing, a_fault_met_only_by_the_samples_of_an_edge_pixel_keeps_the_rows_before_it)
{
    // a narrow strip of glass with INDEX 0 in front of the lower row, between
    // the centres of columns 0 and 1: only the left samples of column 1 meet it
    const std::string scene = half_covered_scene +
                              "PARALLELOGRAM ( POS ( 0.27 -5 0.9 ) V1 ( 0.054 0 0 ) V2 ( 0 5.27 0 ) "
                              "TRANS ( 1 1 1 ) INDEX 0 )\n";
    EXPECT_EQ(run_scene(scene).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-aa", "3"}, std::vector<std::string>{"-aa", "3", "-aathreshold", "100"}}) {
        const run_result one = run_scene(scene, args, 1);
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(one.out, banner + "\nFatal error code 603: an index of refraction is 0\n");
        EXPECT_EQ(one.files.at("OUT.TGA").size(), 18u + 4 * 3) << "the top row only";
        for (unsigned threads : {2u, 8u}) {
            const run_result many = run_scene(scene, args, threads);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.files, one.files);
        }
    }
}

TEST(AntiAliasing, adaptive_keeps_the_one_ray_image_where_nothing_is_above_the_threshold)
{
    // dither everywhere: the decision sees the picture without noise, so with
    // nothing above 255 the dither sequence and the image are the one-ray ones
    const std::string scene = testing::read_source_file("scenes/11_dither.scn");
    const std::vector<std::string> size = {"-xres", "40", "-yres", "25"};
    std::vector<std::string> args = size;
    args.insert(args.end(), {"-aa", "4", "-aathreshold", "255"});
    const run_result adaptive = run_scene(scene, args, 3);
    const run_result one_ray = run_scene(scene, size, 3);
    ASSERT_EQ(adaptive.status, 0) << adaptive.out;
    EXPECT_EQ(adaptive.files, one_ray.files);
    EXPECT_EQ(adaptive.err, one_ray.err);
    EXPECT_EQ(report_number(adaptive.out, "Primary"), 2 * 40 * 25);
}

TEST(AntiAliasing, adaptive_traces_far_fewer_rays_than_the_full_grid_on_flat_regions)
{
    // a lit ball before a dithered sky: edges only around the ball and its highlight
    const std::string scene = "DEFAULT ( X_RES 40 Y_RES 25 ASPECT 0.536 DITHER 3 ) FILE_NAME B.TGA\n"
                              "SKY ( ZENITH ( 0.1 0.2 0.7 ) HORIZ ( 0.8 0.85 1 ) DITHER 3 )\n"
                              "OBSERVER ( POS ( 0 0 -6 ) LOOKAT ( 0 0 0 ) )\n"
                              "LAMP ( POS ( -5 6 -6 ) RADIUS 1 DIST 10 )\n"
                              "SPHERE ( POS ( 0 0 0 ) RADIUS 1.2 DIFF ( 0.8 0.3 0.2 ) REFLECT 0.6 SREFLECT 20 )\n";
    const run_result one_ray = run_scene(scene, {}, 4);
    const run_result full = run_scene(scene, {"-aa", "3"}, 4);
    const run_result adaptive = run_scene(scene, {"-aa", "3", "-aathreshold", "16"}, 4);
    ASSERT_EQ(adaptive.status, 0) << adaptive.out;
    EXPECT_EQ(report_number(one_ray.out, "Primary"), 1000);
    EXPECT_EQ(report_number(full.out, "Primary"), 9 * 1000);
    EXPECT_LT(report_number(adaptive.out, "Primary"), 9 * 1000 / 2);
    EXPECT_LT(report_number(adaptive.out, "Rays traced"), report_number(full.out, "Rays traced") / 2);
    EXPECT_NE(adaptive.files, one_ray.files);
}

TEST(AntiAliasing, one_sample_per_pixel_is_the_classic_run_byte_for_byte)
{
    const std::string scene = testing::read_source_file("scenes/showcase.scn");
    const std::vector<std::string> size = {"-xres", "64", "-yres", "40"};
    std::vector<std::string> args = size;
    args.insert(args.end(), {"-aa", "1"});
    for (unsigned threads : {1u, 4u}) {
        const run_result classic = run_scene(scene, size, threads);
        const run_result aa1 = run_scene(scene, args, threads);
        EXPECT_EQ(aa1.status, 0);
        EXPECT_EQ(aa1.out, classic.out);
        EXPECT_EQ(aa1.err, classic.err);
        EXPECT_EQ(aa1.files, classic.files);
    }
}

// The adaptive render colours the pixels of one ray, and the centre samples of
// odd grids, from the trees its one-ray pass kept; tracing every ray again
// must give the same bytes, report and faults, on one thread and on several,
// with every row kept, with only the rows that fit a tiny budget kept, and
// with the rows' folds too small to hold them.
TEST(AntiAliasing, colouring_from_the_one_ray_pass_gives_the_bytes_of_tracing_again)
{
    const std::string camera = "FILE_NAME P.TGA OBSERVER ( POS ( 0 0.5 -6 ) LOOKAT ( 0 0 0 ) )\n";
    const std::string dithered_glass_and_mirror =
        "DEFAULT ( X_RES 23 Y_RES 17 DITHER 9 ) SKY ( ZENITH ( 0 0 1 ) HORIZ ( 1 1 1 ) DITHER 40000 )\n" + camera +
        "SPHERE ( POS ( -0.8 0 -1 ) RADIUS 1 TRANS ( 0.8 0.8 0.8 ) INDEX 1.5 DENSITY ( 0.3 0.2 0.1 ) DITHER 30 )\n"
        "SPHERE ( POS ( 0.8 0 1 ) RADIUS 1.5 MIRROR ( 0.6 0.6 0.6 ) DITHER 200 )\n"
        "LAMP ( POS ( 5 5 -5 ) RADIUS 1 DIST 8 )\n";
    // glass with INDEX 0 met by samples beside the centres of a middle row
    const std::string fault_among_the_samples = "DEFAULT ( X_RES 4 Y_RES 6 ASPECT 1 DITHER 5 ) FOC_LENGTH 60\n"
                                                "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) ) FILE_NAME P.TGA\n"
                                                "PARALLELOGRAM ( POS ( 0.2 -10 1 ) V1 ( 10 0 0 ) V2 ( 0 20 0 ) "
                                                "AMB ( 0.6 0.5 0.1 ) )\n"
                                                "PARALLELOGRAM ( POS ( 0.27 -0.1 0.9 ) V1 ( 0.054 0 0 ) V2 ( 0 0.1 0 ) "
                                                "TRANS ( 1 1 1 ) INDEX 0 )\n";
    const struct {
        const char* what;
        std::string scene;
        std::vector<std::string> args;
    } cases[] = {
        {"dithered glass and mirror, 3 by 3", dithered_glass_and_mirror, {"-aa", "3", "-aathreshold", "16"}},
        {"dithered glass and mirror, 2 by 2", dithered_glass_and_mirror, {"-aa", "2", "-aathreshold", "8"}},
        {"dithered glass and mirror, 4 by 4, every pixel", dithered_glass_and_mirror,
         {"-aa", "4", "-aathreshold", "0"}},
        {"dithered glass and mirror, 5 by 5, no pixel", dithered_glass_and_mirror,
         {"-aa", "5", "-aathreshold", "255"}},
        {"demo, 3 by 3", testing::read_source_file("scenes/demo.scn"),
         {"-xres", "40", "-yres", "27", "-aa", "3", "-aathreshold", "12"}},
        {"dither gallery, 4 by 4", testing::read_source_file("scenes/11_dither.scn"),
         {"-xres", "40", "-yres", "25", "-aa", "4", "-aathreshold", "20"}},
        {"a fault among the samples, 3 by 3", fault_among_the_samples, {"-aa", "3", "-aathreshold", "50"}},
        {"a fault among the samples, 2 by 2", fault_among_the_samples, {"-aa", "2", "-aathreshold", "50"}},
    };
    for (const auto& c : cases) {
        run_options traced_again;
        traced_again.keep_one_ray_trees = false;
        const run_result expected = run_scene(c.scene, c.args, traced_again);
        for (unsigned threads : {1u, 4u}) {
            struct {
                const char* what;
                std::size_t tree_bytes;
                std::size_t fold_bound;
            } memories[] = {{"every row kept", 0, default_fold_bound},
                            {"a few rows kept", 3000, default_fold_bound},
                            {"rows' folds too small", 0, 64}};
            for (const auto& m : memories) {
                const std::string what = std::string(c.what) + ", " + m.what + ", threads " + std::to_string(threads);
                run_options options;
                options.threads = threads;
                options.one_ray_tree_bytes = m.tree_bytes;
                options.fold_bound = m.fold_bound;
                const run_result r = run_scene(c.scene, c.args, options);
                EXPECT_EQ(r.status, expected.status) << what;
                EXPECT_EQ(r.out, expected.out) << what;
                EXPECT_EQ(r.err, expected.err) << what;
                EXPECT_EQ(r.files, expected.files) << what;
            }
        }
    }
}

TEST(AntiAliasingOptions, bad_values_are_fatal_before_anything_is_written)
{
    const std::string scene = "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) ) FILE_NAME OUT.TGA\n"
                              "SPHERE ( POS ( 0 0 5 ) RADIUS 1 )\n";
    const struct {
        std::vector<std::string> args;
        const char* report;
    } cases[] = {
        {{"-aa"}, "\nFatal error code 21: too few parameters\n"},
        {{"-aa", "0"}, "\nFatal error code 22: illegal parameter\n"},
        {{"-aa", "17"}, "\nFatal error code 22: illegal parameter\n"},
        {{"-aa", "3x"}, "\nFatal error code 22: illegal parameter\n"},
        {{"-aa", "-3"}, "\nFatal error code 22: illegal parameter\n"},
        {{"-aa", ""}, "\nFatal error code 22: illegal parameter\n"},
        {{"-aa", "99999999999999999999"}, "\nFatal error code 22: illegal parameter\n"},
        {{"-aa", "3", "-aathreshold"}, "\nFatal error code 23: too few parameters\n"},
        {{"-aa", "3", "-aathreshold", "256"}, "\nFatal error code 24: illegal parameter\n"},
        {{"-aa", "3", "-aathreshold", "1.5"}, "\nFatal error code 24: illegal parameter\n"},
        {{"-aathreshold", "8"}, "\nFatal error code 25: illegal parameter\n"},
        {{"-aathreshold", "8", "-aa", "1"}, "\nFatal error code 25: illegal parameter\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run_scene(scene, c.args);
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.out, banner + c.report);
        EXPECT_TRUE(r.files.empty()) << c.report;
    }
    // the threshold may come first, and 16 and 0 are in range
    const run_result r = run_scene(scene, {"-aathreshold", "0", "-aa", "16", "-xres", "4", "-yres", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
}

} // namespace
} // namespace lumivex
