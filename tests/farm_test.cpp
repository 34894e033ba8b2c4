// A render split into bands and merged must give exactly the bytes of one
// process: the image, the report; and a merge that cannot give them must
// refuse, name the file and write nothing.
#include "scan/band_file.h"
#include "scan/band_scan.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

using file_map = std::map<std::string, std::string>;

// Must stay above mirror_and_glass, whose initialiser reads it: the globals of one source file are
// initialised in the order they are defined.
const std::string camera = "OBSERVER ( POS ( 0 0.5 -6 ) LOOKAT ( 0 0 0 ) )\n";
// Its 17 rows divide evenly by none of the band counts it is split into below except 1: three
// bands hold 5 or 6 rows each. FILE_NAME names the image of a run that is given no -o.
const std::string mirror_and_glass =
    "DEFAULT ( X_RES 23 Y_RES 17 DITHER 9 ) SKY ( ZENITH ( 0 0 1 ) HORIZ ( 1 1 1 ) DITHER 40000 )\n"
    "FILE_NAME SCENE.TGA\n" +
    camera +
    "SPHERE ( POS ( -1 0 0 ) RADIUS 1.2 MIRROR ( 0.6 0.6 0.6 ) DITHER 200 )\n"
    "SPHERE ( POS ( 1.2 0 -1 ) RADIUS 0.9 TRANS ( 0.8 0.8 0.8 ) INDEX 1.4 DENSITY ( 0.3 0.2 0.1 ) )\n"
    "LAMP ( POS ( 5 5 -5 ) RADIUS 1 DIST 8 )\n";

// A fold_bound of 0 is how the cases below make each row's fold too large to keep.
run_options on_threads(unsigned threads, std::size_t fold_bound = default_fold_bound)
{
    run_options options;
    options.threads = threads;
    options.fold_bound = fold_bound;
    return options;
}

// A map sorts these names as text, which is the order of the bands only up to 9: part-10 would
// come before part-2. The tests here split into 8 bands at most.
std::string band_name(int k) { return "part-" + std::to_string(k) + ".lvxband"; }

// Band k of n of the scene, traced in a run of its own.
std::string trace_band_file(const std::string& scene, std::vector<std::string> args, int k, int n,
                            const run_options& options = on_threads(2))
{
    // args is a copy, so the band's own options do not leak into the next band's run or into the
    // arguments of the whole render.
    args.insert(args.end(), {"-band", std::to_string(k) + "/" + std::to_string(n), "-o", band_name(k)});
    const run_result r = run_scene(scene, args, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.files.size(), 1u) << "a band leaves its band file and nothing else";
    // A band that failed gives empty bytes instead of an exception from at(). The failure is
    // already recorded by the expectations above, which cannot be assertions because the function
    // returns a value.
    return r.files.count(band_name(k)) != 0 ? r.files.at(band_name(k)) : std::string();
}

// Bands are counted from 1 to n. The result maps each file name to its bytes, ready to be spoiled,
// renamed or handed to merge().
file_map trace_bands(const std::string& scene, const std::vector<std::string>& args, int n,
                     const run_options& options = on_threads(2))
{
    file_map bands;
    for (int k = 1; k <= n; ++k)
        bands[band_name(k)] = trace_band_file(scene, args, k, n, options);
    return bands;
}

// A merge of the given band files, named in the given order, in a run
// whose folder holds them.
run_result merge(const file_map& files, const std::vector<std::string>& names, const std::vector<std::string>& after,
                 const run_options& options = on_threads(3))
{
    // The files on disk and the names on the command line are separate arguments, so that a test
    // can name a file twice, leave one out or name one that is not there.
    std::vector<std::string> args{"-merge"};
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.end(), after.begin(), after.end());
    // The scene text is empty because a merge takes its scene from the band files, which carry the
    // text and the options they were traced with.
    return run_scene("", args, options, [&] {
        // The names are relative, so the files land in the folder that is current when run_scene
        // calls this. Each stream is a temporary, closed at the end of its statement, so the bytes
        // are on disk before the merge reads them.
        for (const auto& [name, bytes] : files)
            std::ofstream(name, std::ios::binary) << bytes;
    });
}

// In the map's order, sorted by name, which refusal cases rely on when they expect part-1 or
// part-2 to be the file met first.
std::vector<std::string> names_of(const file_map& files)
{
    std::vector<std::string> names;
    for (const auto& entry : files)
        names.push_back(entry.first);
    return names;
}

// What the merge left beside the band files it was given.
file_map written_by(const run_result& r, const file_map& given)
{
    file_map written;
    for (const auto& [name, bytes] : r.files)
        if (given.count(name) == 0)
            written[name] = bytes;
    return written;
}

struct split_case {
    const char* what;
    std::string scene;
    std::vector<std::string> args;   // of every band and of the one process
    std::string image;               // -o of the merge and of the one process; empty: FILE_NAME
    int bands;
    // Used for the bands and for their merge alike; the one process it is compared with keeps the
    // default.
    std::size_t fold_bound = default_fold_bound;
};

// The test library finds this by the argument's type, so it has to stay in the namespace of
// split_case. Without it a failing case would be shown as raw bytes instead of its description.
void PrintTo(const split_case& c, std::ostream* os) { *os << c.what; }

class split_render : public ::testing::TestWithParam<split_case> {};

TEST_P(split_render, merged_bands_give_the_image_and_the_report_of_one_process)
{
    // The whole image is traced on one thread, the bands on two and the merge on three, so equal
    // results also show that the number of threads changes nothing.
    const split_case& c = GetParam();
    std::vector<std::string> whole_args = c.args;
    std::vector<std::string> merge_args;
    // Only the whole render and the merge get the image's name. The bands are traced with c.args
    // alone, since trace_band_file adds an -o of its own.
    if (!c.image.empty()) {
        whole_args.insert(whole_args.end(), {"-o", c.image});
        merge_args = {"-o", c.image};
    }
    const run_result whole = run_scene(c.scene, whole_args, on_threads(1));
    ASSERT_EQ(whole.status, 0) << whole.out;

    const file_map bands = trace_bands(c.scene, c.args, c.bands, on_threads(2, c.fold_bound));
    // the bands in any order on the command line
    std::vector<std::string> names = names_of(bands);
    // Three bands are given as part-3, part-2, part-1, so the merge has to order them by what they
    // hold and not by their place on the command line.
    std::reverse(names.begin(), names.end());
    const run_result merged = merge(bands, names, merge_args, on_threads(3, c.fold_bound));
    ASSERT_EQ(merged.status, 0) << merged.out << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    // Compares names as well as bytes: an image under another name or one file too many fails here
    // too.
    EXPECT_EQ(written_by(merged, bands), whole.files);
}

// The sizes are picked to split unevenly: 31 rows in 4 bands make three bands of 8 rows and one of
// 7, and 5 rows in 8 bands make five bands of one row and three of none. The last number of a
// case, where given, is its fold bound.
std::vector<split_case> split_cases()
{
    const std::string demo = testing::read_source_file("scenes/demo.scn");
    return {
        {"demo to PNG in 4 bands", demo, {"-xres", "48", "-yres", "31"}, "demo.png", 4},
        {"mirror and glass to the scene's TARGA in 3 bands", mirror_and_glass, {}, "", 3},
        {"mirror and glass to raw, one band", mirror_and_glass, {"-aspect", "square"}, "out.raw", 1},
        {"more bands than rows: some bands are empty", mirror_and_glass, {"-yres", "5"}, "out.tga", 8},
        {"every fold too large: the merge traces each row again", mirror_and_glass, {}, "out.tga", 3, 0},
        {"2 by 2 samples", mirror_and_glass, {"-aa", "2"}, "out.png", 5},
        {"adaptive samples: edges at the bands' borders", mirror_and_glass, {"-aa", "3", "-aathreshold", "8"},
         "out.tga", 4},
        {"adaptive samples, folds too large", demo, {"-xres", "40", "-yres", "25", "-aa", "2", "-aathreshold", "0"},
         "out.raw", 6, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Farm, split_render, ::testing::ValuesIn(split_cases()));

TEST(BandRows, split_as_evenly_as_whole_rows_allow_and_cover_the_image_once)
{
    // Heights below the number of bands are included, so that most of the bands are empty: 7 rows
    // in 16 bands leave 9 without a row. A height of 0 leaves all of them empty.
    for (int height : {0, 1, 7, 400, 32767})
        for (uint32_t bands : {1u, 2u, 3u, 16u, 1000u}) {
            // The row at which the next band must begin. Ranges exclude their end, so a first row
            // equal to the previous end means neither a gap nor an overlap, and the last end equal
            // to height means full cover.
            int next = 0;
            for (uint32_t k = 1; k <= bands; ++k) {
                const row_range r = band_rows(height, k, bands);
                ASSERT_EQ(r.first, next) << height << " " << k << "/" << bands;
                const int rows = r.end - r.first;
                // For 7 rows in 3 bands each band may have 2 or 3 rows. The casts keep the
                // division signed, like rows.
                EXPECT_TRUE(rows == height / static_cast<int>(bands) || rows == height / static_cast<int>(bands) + 1);
                next = r.end;
            }
            EXPECT_EQ(next, height);
        }
}

// The digest comes from the library loaded by the first one: it is SHA-256
// itself, the published answers of the standard's examples.
TEST(BandFile, digests_are_those_of_sha_256)
{
    // Two digits for each byte, the high half first: 0xba becomes "ba".
    const auto hex = [](const band_digest& d) {
        std::string text;
        for (const uint8_t byte : d) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 15];
        }
        return text;
    };
    EXPECT_EQ(hex(sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256("", 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(BandFile, a_band_file_reads_back_as_written)
{
    // The values are chosen to break a careless encoding: negative numbers, numbers wider than 32
    // bits, a zero byte inside the text and a row without a fold.
    band_contents band;
    band.program_version = "9.9";
    band.band = 2;
    band.bands = 3;
    band.first_row = 4;
    band.end_row = 6;
    band.width = 1;
    band.height = 9;
    // The length is given because the text holds a zero byte: six letters, the zero and the
    // bracket make 8. Built from the literal alone, the string would end after SPHERE.
    band.scene_text = std::string("SPHERE\0(", 8);
    band.options = {"-aa", "2"};
    // Computed from the two fields set just above, so it has to come after them.
    band.job = job_digest(band.scene_text, band.options);
    band.counters.stat_lamp_rays = -5;
    // 2 to the power 40 does not fit 32 bits, so a counter stored too narrow would not come back
    // equal.
    band.counters.stat_pattern_checks = int64_t{1} << 40;
    band.adaptive = true;
    band.noise_free = {1, 2, 3, 4, 5, 6};
    ray_fold fold;
    // Two nodes forming one tree, whose root is the last node and carries fold_root. 70000 is too
    // large for 16 bits, and -2, -1 and -7 would come back wrong if signs were lost.
    fold.nodes = {{{1, -2, 70000}, {0, 0, 0}, 3, 0},
                  {{4, 5, 6}, {255, 0, -1}, -7, step_transmission | step_density | fold_root}};
    fold.losses = {{{0.25, -1.5, 1e300}, 0.125}};
    // Two rows, as first_row 4 and end_row 6 demand. The second is packed without its fold and
    // keeps only its draws, which is what the checks on rows[1] look at.
    band.rows = {pack_row(fold, true, 12), pack_row(fold, false, 99)};

    band_contents back;
    // An assertion, because everything below reads fields that are meaningful only after a
    // successful decode.
    ASSERT_EQ(decode_band(encode_band(band), back), band_read_result::ok);
    EXPECT_EQ(back.program_version, band.program_version);
    EXPECT_EQ(back.scene_text, band.scene_text);
    EXPECT_EQ(back.options, band.options);
    EXPECT_EQ(back.job, band.job);
    EXPECT_EQ(back.counters.stat_lamp_rays, -5);
    EXPECT_EQ(back.counters.stat_pattern_checks, int64_t{1} << 40);
    EXPECT_EQ(back.noise_free, band.noise_free);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_FALSE(back.rows[1].folded);
    EXPECT_EQ(back.rows[1].draws, 99);
    ray_fold unpacked;
    // Only the first row kept its fold, so only that one is unpacked.
    ASSERT_TRUE(unpack_row(back.rows[0], unpacked));
    ASSERT_EQ(unpacked.nodes.size(), 2u);
    EXPECT_EQ(unpacked.nodes[0].own_light.blue, 70000);
    EXPECT_EQ(unpacked.nodes[1].mirror.blue, -1);
    EXPECT_EQ(unpacked.nodes[1].dither, -7);
    EXPECT_EQ(unpacked.nodes[1].steps, step_transmission | step_density | fold_root);
    ASSERT_EQ(unpacked.losses.size(), 1u);
    // Exact comparison is right here: a double stored bit for bit comes back as the same double,
    // even a value such as 1e300 that was rounded when it was first written down.
    EXPECT_EQ(unpacked.losses[0].density.z, 1e300);
    EXPECT_EQ(unpacked.losses[0].path, 0.125);
}

// A merge that must refuse: its status, its report's code, the words of
// its explanation; and no image.
struct refusal_case {
    const char* what;
    // Gets the four good bands and their names in order, and may change either or both before the
    // merge runs.
    std::function<void(file_map& files, std::vector<std::string>& names)> spoil;
    int location;
    // Looked for as a part of the error output, so a case may give just the beginning of a
    // message.
    std::string explained;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.what; }

class merge_refusal : public ::testing::TestWithParam<refusal_case> {};

// Traced once, at the first call, and shared by the tests that follow, which must copy the map
// before changing it. Its 9 rows make three bands of 2 rows and one of 3.
const file_map& four_bands()
{
    static const file_map bands = trace_bands(mirror_and_glass, {"-yres", "9"}, 4);
    return bands;
}

// The band file re-encoded after a change to what it holds.
std::string rewritten(const std::string& bytes, const std::function<void(band_contents&)>& change)
{
    band_contents band;
    EXPECT_EQ(decode_band(bytes, band), band_read_result::ok);
    change(band);
    return encode_band(band);
}

TEST_P(merge_refusal, names_the_file_and_writes_nothing)
{
    const refusal_case& c = GetParam();
    // A copy, since spoil() changes it and four_bands() is shared.
    file_map files = four_bands();
    std::vector<std::string> names = names_of(files);
    c.spoil(files, names);
    const run_result r = merge(files, names, {"-o", "image.png"});
    EXPECT_EQ(r.status, 1);
    // The colon ends the number, so that an expected code cannot match just the beginning of a
    // longer one.
    EXPECT_NE(r.out.find("Fatal error code " + std::to_string(c.location) + ":"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.explained), std::string::npos) << r.err;
    // The message is built only when the expectation fails, and then the map has a first entry to
    // name.
    EXPECT_TRUE(written_by(r, files).empty()) << "the merge left " << written_by(r, files).begin()->first;
}

std::vector<refusal_case> refusal_cases()
{
    // The inner function captures args by value because it runs long after other_job has returned.
    // It puts band 3 of 4 back under its old name, so that the options are all that differs.
    const auto other_job = [](std::vector<std::string> args) {
        return [args](file_map& files, std::vector<std::string>&) {
            files["part-3.lvxband"] = trace_band_file(mirror_and_glass, args, 3, 4);
        };
    };
    return {
        {"a band missing",
         [](file_map& files, std::vector<std::string>& names) {
             files.erase("part-2.lvxband");
             // The names are taken again from the files that remain. With part-2 still on the
             // command line, the merge would stop at an unreadable file, code 840, and not at a
             // missing band.
             names = names_of(files);
         },
         848, "band 2 of 4 missing"},
        {"a band twice",
         [](file_map&, std::vector<std::string>& names) { names.push_back("part-3.lvxband"); }, 847,
         "part-3.lvxband: band 3 of 4 given a second time"},
        {"a band copied under another name",
         [](file_map& files, std::vector<std::string>& names) {
             // Added at the end of the names, so part-1 is met first and the copy is the one
             // reported. The duplicate shows in the band's number, not in its file name.
             files["copy.lvxband"] = files["part-1.lvxband"];
             names.push_back("copy.lvxband");
         },
         847, "copy.lvxband: band 1 of 4"},
        {"a band of another scene",
         [](file_map& files, std::vector<std::string>&) {
             // One small sphere more, with the same options and the same split. The message names
             // part-1 as the file compared with because it is the first one given.
             files["part-3.lvxband"] = trace_band_file(mirror_and_glass + "SPHERE ( POS ( 0 3 0 ) RADIUS 0.1 )\n", {"-yres", "9"}, 3, 4);
         },
         846, "part-3.lvxband: a band of another scene or other options than part-1.lvxband"},
        {"a band of other options", other_job({"-yres", "9", "-aa", "2"}), 846, "part-3.lvxband: a band of another"},
        {"a band of another split",
         [](file_map& files, std::vector<std::string>&) {
             // The same scene and the same options, but band 3 of 5 among bands of 4: the number
             // of bands has to agree as well.
             files["part-3.lvxband"] = trace_band_file(mirror_and_glass, {"-yres", "9"}, 3, 5);
         },
         846, "part-3.lvxband"},
        {"a band cut short",
         [](file_map& files, std::vector<std::string>&) {
             std::string& b = files["part-2.lvxband"];
             // A single missing byte must be told apart from damage: 842 here, where a changed or
             // an extra byte gives 843.
             b.resize(b.size() - 1);
         },
         842, "part-2.lvxband: the band file is cut short"},
        {"two bands spoiled, read side by side: the first given is named",
         [](file_map& files, std::vector<std::string>&) {
             // Alone, this band would be refused with 843 and part-2 with 842. Whichever reader
             // finishes first, the answer must be the one for part-2, the earlier name.
             files["part-4.lvxband"] += "x";
             files["part-2.lvxband"].resize(10);
         },
         842, "part-2.lvxband: the band file is cut short"},
        {"a band cut short in its header",
         [](file_map& files, std::vector<std::string>&) { files["part-2.lvxband"].resize(10); }, 842,
         "part-2.lvxband: the band file is cut short"},
        {"a byte of a band changed",
         [](file_map& files, std::vector<std::string>&) { files["part-4.lvxband"][200] ^= 1; }, 843,
         "part-4.lvxband: the band file is damaged"},
        {"bytes after a band's end",
         [](file_map& files, std::vector<std::string>&) { files["part-4.lvxband"] += "x"; }, 843,
         "part-4.lvxband: the band file is damaged"},
        {"a newer format",
         [](file_map& files, std::vector<std::string>&) { files["part-1.lvxband"][8] = 2; }, 844,
         "part-1.lvxband: band file format 2 is newer"},
        {"another program version",
         [](file_map& files, std::vector<std::string>&) {
             files["part-1.lvxband"] =
                 rewritten(files["part-1.lvxband"], [](band_contents& b) { b.program_version = "0.1"; });
         },
         845, "part-1.lvxband: traced by version 0.1"},
        {"rows that are not its band's",
         [](file_map& files, std::vector<std::string>&) {
             // The end row and the row list shrink together, so the file agrees with itself and
             // its digest holds. What gives it away is that band 2 of 4 of this image should have
             // one row more.
             files["part-2.lvxband"] = rewritten(files["part-2.lvxband"], [](band_contents& b) {
                 b.end_row--;
                 b.rows.pop_back();
             });
         },
         843, "part-2.lvxband: the band file is damaged"},
        {"an image instead of a band",
         [](file_map& files, std::vector<std::string>& names) {
             // Ten bytes, as many as the band cut short in its header has, but the answer is 841
             // and not 842: the content decides, not the length.
             files["image.tga"] = "not a band";
             names.push_back("image.tga");
         },
         841, "image.tga: not a band file"},
        {"a band that does not exist",
         [](file_map&, std::vector<std::string>& names) { names.push_back("nowhere.lvxband"); }, 840,
         "nowhere.lvxband: cannot read the band file: No such file or directory"},
    };
}

INSTANTIATE_TEST_SUITE_P(Farm, merge_refusal, ::testing::ValuesIn(refusal_cases()));

// A band whose digest holds but whose fold does not fit its row (written so
// on purpose) stops the merge at that row, as any fault while rendering does,
// without believing its counts.
TEST(Farm, a_fold_that_does_not_fit_its_row_stops_the_merge_at_that_row)
{
    // Each function spoils one packed row in place, and rewritten() then encodes the band around
    // it.
    const std::vector<std::function<void(band_row&)>> spoilers{
        // a tree too many
        [](band_row& row) {
            ray_fold fold;
            ASSERT_TRUE(unpack_row(row, fold));
            // The added node carries fold_root and so counts as a tree of its own, one more than
            // the row had.
            fold.nodes.push_back(fold_node{{1, 2, 3}, {0, 0, 0}, 0, fold_root});
            row = pack_row(fold, true, row.draws);
        },
        // more nodes than its compressed bytes could ever hold
        [](band_row& row) { row.nodes = uint64_t{1} << 50; },
    };
    for (const auto& spoil : spoilers) {
        file_map files = four_bands();
        // Only the first row of band 2 is spoiled. The digest is made anew, so the fault is found
        // when the row is used and not when the file is read.
        files["part-2.lvxband"] = rewritten(files["part-2.lvxband"], [&](band_contents& b) { spoil(b.rows[0]); });
        const run_result r = merge(files, names_of(files), {"-o", "image.tga"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("Fatal error code 843:"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("band 2 of 4: the band file is damaged"), std::string::npos) << r.err;
    }
}

struct option_case {
    std::vector<std::string> args;
    int location;
};

class farm_option : public ::testing::TestWithParam<option_case> {};

TEST_P(farm_option, is_refused_before_any_ray_is_traced)
{
    const option_case& c = GetParam();
    // No output file may be left, not even for the cases whose -o names a band file.
    const run_result r = run_scene(mirror_and_glass, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Fatal error code " + std::to_string(c.location) + ":"), std::string::npos) << r.out;
    EXPECT_TRUE(r.files.empty());
}

// Code 41 covers a band number outside 1 to n, a missing count and trailing characters; 42 a band
// whose output is not a .lvxband file, and 11 such an output without -band. The conflicts 44 and
// 47 are tried with -merge both before and after the other option.
INSTANTIATE_TEST_SUITE_P(
    Farm, farm_option,
    ::testing::Values(option_case{{"-band"}, 40}, option_case{{"-band", "0/3", "-o", "a.lvxband"}, 41},
                      option_case{{"-band", "4/3", "-o", "a.lvxband"}, 41},
                      option_case{{"-band", "3", "-o", "a.lvxband"}, 41},
                      option_case{{"-band", "1/3x", "-o", "a.lvxband"}, 41},
                      option_case{{"-band", "1/3"}, 42}, option_case{{"-band", "1/3", "-o", "a.tga"}, 42},
                      option_case{{"-o", "a.lvxband"}, 11}, option_case{{"scene.scn", "-merge", "a.lvxband"}, 43},
                      option_case{{"-merge", "a.lvxband", "-xres", "10"}, 44},
                      option_case{{"-aa", "2", "-merge", "a.lvxband"}, 44}, option_case{{"-merge", "-o", "a.tga"}, 45},
                      option_case{{"-band", "1/2", "-o", "a.lvxband", "-merge", "b.lvxband"}, 46},
                      option_case{{"-band", "1/2", "-o", "a.lvxband", "-continue"}, 47},
                      option_case{{"-continue", "-merge", "b.lvxband"}, 47}));

TEST(Farm, a_band_counts_its_own_rows_and_the_bands_add_up_to_one_process)
{
    // the reports of the bands, added up line by line, are the report of one process
    const auto counts = [](const std::string& report) {
        // Numbers in the order of the report's lines, so that entry i means the same counter in
        // each report. Resolution and Aspect describe the image and do not add up, so they are
        // left out.
        std::vector<long> numbers;
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);) {
            const std::size_t colon = line.find(" : ");
            if (colon != std::string::npos && line.find("Resolution") == std::string::npos &&
                line.find("Aspect") == std::string::npos)
                numbers.push_back(std::stol(line.substr(colon + 3)));
        }
        return numbers;
    };
    const std::vector<std::string> args{"-aa", "2", "-aathreshold", "10"};
    const run_result whole = run_scene(mirror_and_glass, args);
    // One total for each counted line of the whole report. A row counted by two bands, or by none,
    // would make a total differ from the whole's.
    std::vector<long> sum(counts(whole.out).size(), 0);
    for (int k = 1; k <= 3; ++k) {
        std::vector<std::string> band_args = args;
        band_args.insert(band_args.end(), {"-band", std::to_string(k) + "/3", "-o", "b.lvxband"});
        const std::vector<long> band = counts(run_scene(mirror_and_glass, band_args).out);
        // Checked before the loop indexes band by the size of sum.
        ASSERT_EQ(band.size(), sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += band[i];
    }
    EXPECT_EQ(sum, counts(whole.out));
}

// A band killed while it traces leaves no band file, and run again it gives
// the bytes of a band never killed.
TEST(Farm, a_band_killed_while_tracing_leaves_nothing_and_runs_again_to_the_same_bytes)
{
    const std::string scene = testing::read_source_file("scenes/showcase.scn");
    const std::vector<std::string> args{"-xres", "200", "-yres", "120", "-band", "1/2", "-o", "b.lvxband",
                                        "-threads", "2", "-progress", "none"};
    // The reference bytes, from the same program run as its own process with the same arguments as
    // the second run below.
    const run_result untouched = testing::run_program(LUMIVEX_PROGRAM, scene, args);
    ASSERT_EQ(untouched.status, 0) << untouched.out;

    namespace fs = std::filesystem;
    // The process id keeps test runs on the same machine out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("lumivex-farm-kill-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "scene.scn", std::ios::binary) << scene;
    // Half of 4000 by 4000 is 8 million pixels, against 12000 in the reference band, so the child
    // is still tracing when the signal comes. It writes to the same file name as the later run.
    std::vector<std::string> argv_text{LUMIVEX_PROGRAM, "scene.scn", "-xres", "4000", "-yres", "4000", "-aa", "2",
                                       "-band", "1/2", "-o", "b.lvxband", "-progress", "none"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave by execv or _exit. Returning or calling exit would run the rest of the
    // tests or flush the parent's buffered output a second time.
    if (child == 0) {
        // The pointers lead into argv_text, which must not change until execv has copied them;
        // execv also needs the null at the end.
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(127);
        execv(argv[0], argv.data());
        // Reached only if execv failed. The child then ends by itself, and the check for a signal
        // below fails.
        _exit(127);
    }
    // killed while it traces: once its temporary is there, and a little later
    const auto temporary_made = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find("partial") != std::string::npos)
                return true;
        return false;
    };
    // Waits at most 1000 times 10 ms, about 10 seconds, and goes on in any case; the checks below
    // then decide.
    for (int i = 0; i < 1000 && !temporary_made(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGKILL);
    int status = 0;
    // The child is gone for certain only after this, so the folder is looked at afterwards.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the band finished before it was killed: give it more rows";
    EXPECT_FALSE(fs::exists(folder / "b.lvxband"));

    // run again in the same folder, the killed one's temporary still there
    const std::string command = "cd '" + folder.string() + "' && '" LUMIVEX_PROGRAM "' scene.scn";
    std::string again = command;
    for (std::size_t i = 0; i < args.size(); ++i)
        again += " '" + args[i] + "'";
    // Success is exit status 0, for the cd as well as for the program, since they are joined by
    // &&.
    ASSERT_EQ(std::system((again + " > /dev/null").c_str()), 0);
    std::ifstream in(folder / "b.lvxband", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), untouched.files.at("b.lvxband"));
    // Counts the leftovers after the second run, which has to remove both its own temporary and
    // the one of the killed process.
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        left += entry.path().filename().string().find("partial") != std::string::npos ? 1 : 0;
    EXPECT_EQ(left, 0u) << "the killed band's temporary is swept";
    fs::remove_all(folder);
}

} // namespace
} // namespace lumivex
