// Rows traced on several threads must give exactly the bytes of one thread:
// the same image, report, progress text and faults.
#include "base/vector.h"
#include "scan/row_tracer.h"
#include "scan/row_workers.h"
#include "scan/scan.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

TEST(AdvanceNoiseSeed, equals_drawing_one_value_at_a_time)
{
    int16_t seed = initial_noise_seed;
    for (int64_t n = 0; n <= 70000; ++n) {
        if (n < 300 || n % 997 == 0) {
            ASSERT_EQ(advance_noise_seed(initial_noise_seed, n), seed) << n;
        }
        dither_noise(seed);
    }
    EXPECT_EQ(advance_noise_seed(-1234, 0), -1234);
}

struct threaded_case {
    const char* what;
    std::string scene;
    std::vector<std::string> args;
};

const std::string camera = "FILE_NAME P.TGA OBSERVER ( POS ( 0 0.5 -6 ) LOOKAT ( 0 0 0 ) )\n";

// Glass met first in a middle row; every ray before it is fine.
const std::string fault_in_a_middle_row = "DEFAULT ( X_RES 9 Y_RES 12 DITHER 0 )\n" + camera +
                                          "SPHERE ( POS ( 0 -2.4 0 ) RADIUS 0.3 TRANS ( 1 1 1 ) INDEX 0 )\n"
                                          "SPHERE ( POS ( 0 1 0 ) RADIUS 1 )\n";

std::vector<threaded_case> cases()
{
    const std::string dither_everywhere =
        "DEFAULT ( X_RES 23 Y_RES 17 DITHER 9 ) SKY ( ZENITH ( 0 0 1 ) HORIZ ( 1 1 1 ) DITHER 40000 )\n" + camera +
        "SPHERE ( POS ( 0 0 0 ) RADIUS 1.5 MIRROR ( 0.6 0.6 0.6 ) DITHER 200 )\n"
        "LAMP ( POS ( 5 5 -5 ) RADIUS 1 DIST 8 )\n";
    const std::string glass_in_glass =
        "DEFAULT ( X_RES 19 Y_RES 13 ) SKY ( ZENITH ( 0.2 0.3 0.9 ) HORIZ ( 1 0.9 0.8 ) )\n" + camera +
        "SPHERE ( POS ( 0 0 -6 ) RADIUS 2 TRANS ( 0.9 0.9 0.9 ) INDEX 1.3 DENSITY ( 0.2 0.1 0.05 ) )\n"
        "SPHERE ( POS ( 0.7 0 0 ) RADIUS 1 TRANS ( 0.8 0.8 0.8 ) INDEX 1.6 DENSITY ( 0.3 0.3 0.1 ) )\n"
        "LAMP ( POS ( 5 5 -5 ) RADIUS 1 DIST 8 )\n";
    return {
        {"demo", testing::read_source_file("scenes/demo.scn"), {"-xres", "64", "-yres", "41"}},
        {"smooth triangles", testing::read_source_file("scenes/21_smooth_triangles.scn"), {"-xres", "64", "-yres", "41"}},
        {"dither everywhere and a wrapped dither", dither_everywhere, {}},
        {"glass inside glass, seen from inside glass", glass_in_glass, {}},
        {"a fault in a middle row", fault_in_a_middle_row, {}},
        {"a single row", "DEFAULT ( X_RES 9 Y_RES 1 )\n" + camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n", {}},
        {"demo, 3 by 3 samples", testing::read_source_file("scenes/demo.scn"),
         {"-xres", "32", "-yres", "21", "-aa", "3"}},
        {"demo, adaptive", testing::read_source_file("scenes/demo.scn"),
         {"-xres", "32", "-yres", "21", "-aa", "3", "-aathreshold", "12"}},
        {"dither everywhere, 2 by 2 samples, raw layout", dither_everywhere + "FILE_NAME P.RAW\n", {"-aa", "2"}},
        {"dither everywhere, adaptive", dither_everywhere, {"-aa", "3", "-aathreshold", "20"}},
        {"glass inside glass, adaptive", glass_in_glass, {"-aa", "4", "-aathreshold", "8"}},
        {"a fault in a middle row, 3 by 3 samples", fault_in_a_middle_row, {"-aa", "3"}},
        {"a fault in a middle row, adaptive", fault_in_a_middle_row, {"-aa", "3", "-aathreshold", "0"}},
        {"a single row, adaptive", "DEFAULT ( X_RES 9 Y_RES 1 )\n" + camera + "SPHERE ( POS ( 0 0 0 ) RADIUS 1 )\n",
         {"-aa", "3", "-aathreshold", "4"}},
        // rows of dither-free sky above and below rows that draw: the ones
        // coloured as traced pass in between the ones coloured from their seeds
        {"dither in the middle rows only",
         "DEFAULT ( X_RES 17 Y_RES 24 DITHER 0 ) SKY ( ZENITH ( 0 0 1 ) HORIZ ( 1 1 1 ) DITHER 0 )\n" + camera +
             "SPHERE ( POS ( 0 0 0 ) RADIUS 0.8 DITHER 300 )\nSPHERE ( POS ( 0 0.5 -3 ) RADIUS 0.05 DITHER 0 )\n",
         {}},
        // the mirror's own colour draws no dither; the sky it shows does
        {"a mirror without dither reflecting a dithered sky",
         "DEFAULT ( X_RES 21 Y_RES 15 DITHER 0 ) SKY ( ZENITH ( 0 0 1 ) HORIZ ( 1 1 1 ) DITHER 30 )\n" + camera +
             "SPHERE ( POS ( 0 0 0 ) RADIUS 1.5 MIRROR ( 1 1 1 ) DITHER 0 )\n",
         {}},
    };
}

TEST(ParallelScan, several_threads_give_the_bytes_of_one)
{
    for (const threaded_case& c : cases()) {
        const run_result one = run_scene(c.scene, c.args, 1);
        for (unsigned threads : {2u, 3u, 8u}) {
            const run_result many = run_scene(c.scene, c.args, threads);
            EXPECT_EQ(many.status, one.status) << c.what << ", " << threads << " threads";
            EXPECT_EQ(many.out, one.out) << c.what << ", " << threads << " threads";
            EXPECT_EQ(many.err, one.err) << c.what << ", " << threads << " threads";
            EXPECT_EQ(many.files, one.files) << c.what << ", " << threads << " threads";
        }
    }
}

// Rows whose folds outgrow the bound are traced again from their seeds: all
// of them (bound 0), some, or none; a memory budget that holds one row in
// flight, or a few with small folds: the bytes stay those of one thread.
TEST(ParallelScan, rows_past_the_fold_bound_or_the_memory_budget_give_the_same_bytes)
{
    struct bound_case {
        std::size_t fold_bound;
        std::size_t budget;   // 0: the machine's
    };
    const bound_case bounds[] = {{0, 0}, {600, 0}, {1500, 0}, {default_fold_bound, 1}, {default_fold_bound, 8000}};
    for (const threaded_case& c : cases()) {
        const run_result one = run_scene(c.scene, c.args, 1);
        for (const bound_case& b : bounds) {
            run_options options;
            options.threads = 3;
            options.fold_bound = b.fold_bound;
            options.rows_in_flight_bytes = b.budget;
            const run_result many = testing::run_scene(c.scene, c.args, options);
            const std::string what = std::string(c.what) + ", bound " + std::to_string(b.fold_bound) + ", budget " +
                                     std::to_string(b.budget);
            EXPECT_EQ(many.status, one.status) << what;
            EXPECT_EQ(many.out, one.out) << what;
            EXPECT_EQ(many.err, one.err) << what;
            EXPECT_EQ(many.files, one.files) << what;
        }
    }
}

TEST(RowsInFlight, threads_and_wide_rows_stay_within_the_memory_budget)
{
    struct plan_case {
        std::size_t width;
        unsigned threads;
        std::size_t budget;
        int window;              // the rows in flight
        std::size_t fold_bound;  // each one's fold
    };
    constexpr std::size_t fold = default_fold_bound;
    constexpr std::size_t gib = std::size_t{1} << 30;
    const std::size_t wide = row_colour_bytes(16000);
    const plan_case cases[] = {
        // room to spare: sixteen rows a thread, each fold up to its bound
        {640, 4, gib, 64, fold},
        // a thousand threads: the folds shrink, the rows still fit
        {640, 1024, gib, 16384, gib / 2 / 16384 / 2},
        // wide rows on a thousand threads: fewer rows in flight than threads
        {16000, 1024, 256 * wide, 128, 256 * wide / 2 / 128 / 2},
        // not even one row's colours fit: one row, whose fold is soon cut short
        {16000, 8, 100, 1, 25},
    };
    for (const plan_case& c : cases) {
        const rows_in_flight plan = plan_rows_in_flight(c.width, c.threads, {fold, c.budget});
        EXPECT_EQ(plan.window, c.window) << c.width << " wide, " << c.threads << " threads";
        EXPECT_EQ(plan.fold_bound, c.fold_bound) << c.width << " wide, " << c.threads << " threads";
        if (plan.window > 1) {
            EXPECT_LE(plan.window * (row_colour_bytes(c.width) + 2 * plan.fold_bound), c.budget);
        }
    }
}

TEST(ParallelScan, a_fault_keeps_exactly_the_rows_before_it)
{
    // with a grid of samples the fault is met a little earlier, by the samples
    // of the row above the one-ray fault
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-aa", "3"}}) {
        const run_result r = run_scene(fault_in_a_middle_row, args, 4);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.files.count("P.TGA"), 1u);
        const std::size_t rows = (r.files.at("P.TGA").size() - 18) / (9 * 3);
        EXPECT_GT(rows, 0u);
        EXPECT_LT(rows, 12u);
        // the counter, then the one-line explanation that a run beyond the classic options gets
        const std::string progress = r.err.substr(0, r.err.find("lumivex: "));
        EXPECT_EQ(progress.substr(progress.size() - 6),
                  "\b\b\b " + std::to_string(rows).insert(0, 2 - std::to_string(rows).size(), ' '));
    }
}

TEST(ParallelScan, a_fault_met_while_deciding_where_to_supersample_writes_no_row)
{
    // the noise-free one-ray picture is traced before any row is rendered
    for (unsigned threads : {1u, 4u}) {
        const run_result r = run_scene(fault_in_a_middle_row, {"-aa", "3", "-aathreshold", "10"}, threads);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Fatal error code 603"), std::string::npos) << r.out;
        EXPECT_EQ(r.files.at("P.TGA").size(), 18u);
        EXPECT_EQ(r.err, "Prepare to Wait Forever...\nProcessing Line:   0"
                         "lumivex: a ray met a transparent surface with INDEX 0 while rendering: give it an INDEX\n");
    }
}

// Two faults in different rows: INDEX 0 at the left end of row 7, where the
// row's first pixels meet it, and rays branching past the pixel budget from
// row 8 on, each such pixel long in coming.  The thread on row 7 meets its
// fault first; the one reported is still the upper row's, as with one thread.
TEST(ParallelScan, of_two_faults_the_one_in_the_upper_row_is_reported)
{
    const std::string scene =
        "DEFAULT ( X_RES 9 Y_RES 12 DITHER 0 )\n"
        "FILE_NAME P.TGA OBSERVER ( POS ( 0 0.5 -6 ) LOOKAT ( 0 0 0 ) )\n"
        "SPHERE ( POS ( 0 -2 0 ) RADIUS 1.5 MIRROR ( 1 1 1 ) TRANS ( 1 1 1 ) INDEX 1 )\n"
        "SPHERE ( POS ( 0 -2 0 ) RADIUS 0.7 MIRROR ( 1 1 1 ) TRANS ( 1 1 1 ) INDEX 1 )\n"
        "SPHERE ( POS ( 1 -0.3 -2 ) RADIUS 0.2 TRANS ( 1 1 1 ) INDEX 0 )\n";
    const run_result one = run_scene(scene, {}, 1);
    ASSERT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("Fatal error code 603"), std::string::npos) << one.out;
    EXPECT_EQ(one.err.substr(one.err.size() - 3), "  7");
    // the threads race differently each time: a few runs of each count
    for (unsigned threads : {2u, 3u, 8u})
        for (int run = 0; run < 3; ++run) {
            const run_result many = run_scene(scene, {}, threads);
            EXPECT_EQ(many.out, one.out) << threads << " threads";
            EXPECT_EQ(many.err, one.err) << threads << " threads";
            EXPECT_EQ(many.files, one.files) << threads << " threads";
        }
}

} // namespace
} // namespace lumivex
