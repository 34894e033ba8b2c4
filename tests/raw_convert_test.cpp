// lumivex-raw: raw planar images in, the renderer's own TARGA bytes out, and a
// clear report with nothing left behind for a damaged file.
#include "tools/raw_convert.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace lumivex {
namespace {

using testing::run_result;

// A scratch directory for the files of one test, gone afterwards.
class RawConvert : public ::testing::Test {
protected:
    // The six X's are replaced in place by mkdtemp, so the pattern has to be a writable string,
    // and dir_ is taken from it only after the call. If the constructor throws, the destructor
    // does not run, so no removal is tried on an unset dir_.
    RawConvert()
    {
        std::string pattern = (fs::temp_directory_path() / "lumivex-raw-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~RawConvert() override
    {
        // The overload taking an error code reports a failed removal through it instead of
        // throwing a filesystem error, which would end the whole test program if it left a
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Replaces any file of that name and returns the full path, ready to be handed to convert().
    std::string write(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before the path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return path(name);
    }

    // A file that cannot be opened reads as an empty string, so a missing output shows up as a
    // failed comparison and not as an exception.
    std::string read(const std::string& name) const
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Every name in the directory, hidden ones (a stray temporary) included.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.insert(entry.path().filename().string());
        return found;
    }

    struct conversion {
        int status;
        std::string err;
    };
    // Calls the converter inside the test process. The status is taken first, because the report
    // is complete only once the call has returned.
    conversion convert(const std::string& in, const std::string& out) const
    {
        std::ostringstream err;
        const int status = convert_raw_to_targa(in, out, err);
        return {status, err.str()};
    }

private:
    fs::path dir_;
};

// Low byte first, negative values in two's complement: 300 gives 0x2c 0x01, and -3 gives 0xfd
// 0xff.
std::string int16_bytes(int value)
{
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}

std::string raw_header(int width, int height) { return int16_bytes(width) + int16_bytes(height); }

// A row record numbered n whose red, green and blue planes hold different bytes.
std::string row_record(int number, int width)
{
    // The number takes 2 bytes and each plane one byte per pixel, so a record is 2 + 3 * width
    // bytes long: 5 for one pixel, 8 for two, 11 for three.
    std::string record = int16_bytes(number);
    // With number 1 and width 3 the planes are 10 11 12, 110 111 112 and 210 211 212. The largest
    // value used here, 232 for row 3, still fits a byte, so no two planes of a row look alike.
    for (int plane = 0; plane < 3; ++plane)
        for (int x = 0; x < width; ++x)
            record.push_back(static_cast<char>(100 * plane + 10 * number + x));
    return record;
}

// Coloured spheres lit from the side over a sky: every pixel differs in its
// three components, and the dither noise is on.
std::string colored_scene(const std::string& file_name, int width, int height)
{
    // Two scenes of the same size differ in the file name alone, so their pixels can be compared
    // across output formats.
    return "DEFAULT ( X_RES " + std::to_string(width) + " Y_RES " + std::to_string(height) + " )\n"
           "FILE_NAME " + file_name + "\n"
           "OBSERVER ( POS ( 0 1 -8 ) LOOKAT ( 0 0 0 ) )\n"
           "SKY ( ZENITH ( 0.1 0.2 0.9 ) HORIZ ( 0.9 0.6 0.3 ) )\n"
           "LAMP ( POS ( -10 10 -10 ) RADIUS 1 DIST 15 )\n"
           "SPHERE ( POS ( -1 0 0 ) RADIUS 1.2 AMB ( 0.2 0.05 0.1 ) DIFF ( 0.9 0.3 0.1 ) )\n"
           "SPHERE ( POS ( 1.5 0 1 ) RADIUS 1 AMB ( 0.05 0.2 0.1 ) DIFF ( 0.1 0.5 0.8 ) )\n";
}

// Renders each scene twice, once under a raw name and once under a TARGA name, then converts the
// raw bytes and expects exactly the bytes of the second rendering. The 300-pixel case needs both
// bytes of the width.
TEST_F(RawConvert, gives_the_bytes_the_renderer_writes_for_a_targa_name)
{
    struct {
        const char* what;
        int width;
        int height;
    } cases[] = {
        {"small", 7, 5},
        {"wider than 255 pixels", 300, 3},
        {"no rows", 5, 0},
    };
    for (const auto& c : cases) {
        const run_result raw = testing::run_scene(colored_scene("X.RAW", c.width, c.height));
        const run_result targa = testing::run_scene(colored_scene("X.TGA", c.width, c.height));
        ASSERT_EQ(raw.status, 0) << c.what << raw.out;
        ASSERT_EQ(targa.status, 0) << c.what << targa.out;

        const std::string in = write("X.RAW", raw.files.at("X.RAW"));
        const conversion r = convert(in, path("X.TGA"));
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(read("X.TGA"), targa.files.at("X.TGA")) << c.what;
        // An exact set of names also catches a temporary file left beside the output.
        EXPECT_EQ(names(), (std::set<std::string>{"X.RAW", "X.TGA"})) << c.what;
        // Without this the next case could find the output of the last one and compare against
        // stale bytes. The input needs no removal, since write() replaces it.
        fs::remove(path("X.TGA"));
    }
}

TEST_F(RawConvert, a_damaged_file_is_named_with_its_fault_and_leaves_no_output)
{
    // three pixels by four rows: records of 11 bytes after the 4-byte header
    const std::string records = row_record(0, 3) + row_record(1, 3) + row_record(2, 3) + row_record(3, 3);
    const std::string good = raw_header(3, 4) + records;
    // The whole file is 4 + 4 * 11 = 48 bytes. A cut at 16 leaves one byte of row 1's number, 33
    // leaves seven bytes of row 2, and 37 ends exactly after row 2, so row 3 counts as missing and
    // not as incomplete. Swapped rows are reported at the first record whose number differs from
    // its position. Twelve trailing bytes exceed a whole record, yet are still counted as surplus.
    // The largest size has to end in the ordinary truncation report.
    struct {
        const char* what;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"empty", "", "truncated: the header is incomplete (file ends after 0 bytes)"},
        {"cut inside the header", good.substr(0, 3), "truncated: the header is incomplete (file ends after 3 bytes)"},
        {"header only", good.substr(0, 4), "truncated: row 0 of 4 is missing (file ends after 4 bytes)"},
        {"cut inside a row number", good.substr(0, 16), "truncated: row 1 of 4 is incomplete (file ends after 16 bytes)"},
        {"cut inside the planes", good.substr(0, 33), "truncated: row 2 of 4 is incomplete (file ends after 33 bytes)"},
        {"cut between records", good.substr(0, 37), "truncated: row 3 of 4 is missing (file ends after 37 bytes)"},
        {"rows out of order", raw_header(3, 4) + row_record(0, 3) + row_record(2, 3) + row_record(1, 3) + row_record(3, 3),
         "row record 1 is numbered 2"},
        {"a row twice", raw_header(3, 4) + row_record(0, 3) + row_record(1, 3) + row_record(1, 3) + row_record(3, 3),
         "row record 2 is numbered 1"},
        {"trailing bytes", good + std::string(12, 'x'), "file is 12 bytes longer than 4 rows of 3 pixels"},
        {"one trailing byte", good + std::string(1, '\0'), "file is 1 byte longer than 4 rows of 3 pixels"},
        {"a row beyond the height", raw_header(1, 0) + row_record(0, 1), "file is 5 bytes longer than 0 rows of 1 pixel"},
        {"negative width", raw_header(-3, 4) + records, "width -3 in the header"},
        {"negative height", raw_header(3, -1) + records, "height -1 in the header"},
        {"the largest size, no rows", raw_header(32767, 32767),
         "truncated: row 0 of 32767 is missing (file ends after 4 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string in = write("BAD.RAW", c.bytes);
        const conversion r = convert(in, path("BAD.TGA"));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "lumivex-raw: " + in + ": " + c.problem + "\n") << c.what;
        // Only the input may remain: neither a partial output nor a temporary.
        EXPECT_EQ(names(), std::set<std::string>{"BAD.RAW"}) << c.what;
    }
}

TEST_F(RawConvert, files_that_cannot_be_opened_are_named_with_the_reason)
{
    // A valid image, so the cases that use it can fail only because of their output path.
    write("A.RAW", raw_header(1, 1) + row_record(0, 1));
    fs::create_directory(path("SUB"));
    // A directory given as input is expected to fail on reading, not on opening, while one given
    // as output already fails on creation. The reasons come from strerror, so the expected text
    // follows the C library's wording.
    struct {
        const char* what;
        std::string in;
        std::string out;
        std::string report;
    } cases[] = {
        {"no such input", path("NONE.RAW"), path("A.TGA"),
         path("NONE.RAW") + ": cannot open: " + std::strerror(ENOENT)},
        {"input is a directory", path("SUB"), path("A.TGA"), path("SUB") + ": read error: " + std::strerror(EISDIR)},
        {"no such output directory", path("A.RAW"), path("NOWHERE/A.TGA"),
         path("NOWHERE/A.TGA") + ": cannot create: " + std::strerror(ENOENT)},
        {"output is a directory", path("A.RAW"), path("SUB"), path("SUB") + ": cannot create: " + std::strerror(EISDIR)},
    };
    for (const auto& c : cases) {
        const conversion r = convert(c.in, c.out);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "lumivex-raw: " + c.report + "\n") << c.what;
        EXPECT_EQ(names(), (std::set<std::string>{"A.RAW", "SUB"})) << c.what;
    }
}

TEST_F(RawConvert, an_existing_output_is_kept_on_failure_and_replaced_on_success)
{
    const std::string old_image = "an older image";
    write("OUT.TGA", old_image);
    // The header promises two rows and one follows, so the fault lies behind a good row. The older
    // image must survive even though part of the input was usable.
    const std::string bad = write("BAD.RAW", raw_header(2, 2) + row_record(0, 2));
    EXPECT_EQ(convert(bad, path("OUT.TGA")).status, 1);
    EXPECT_EQ(read("OUT.TGA"), old_image);

    const std::string good = write("GOOD.RAW", raw_header(2, 1) + row_record(0, 2));
    EXPECT_EQ(convert(good, path("OUT.TGA")).status, 0);
    // the header, then each pixel as blue, green, red
    const std::string expected{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 32,
                               '\xc8', 100, 0, '\xc9', 101, 1};
    // Row 0 of width 2 has red 0 1, green 100 101 and blue 200 201, so the first pixel is 200,
    // 100, 0, with 200 written as 0xc8. The expected string is built from a list of characters
    // because a plain literal would end at its first zero byte.
    EXPECT_EQ(read("OUT.TGA"), expected);
    EXPECT_EQ(names(), (std::set<std::string>{"BAD.RAW", "GOOD.RAW", "OUT.TGA"}));
}

TEST_F(RawConvert, the_program_exits_0_1_or_2)
{
    const std::string good = write("GOOD.RAW", raw_header(2, 1) + row_record(0, 2));
    const std::string bad = write("BAD.RAW", raw_header(2, 2) + row_record(0, 2));
    const std::string usage = "usage: lumivex-raw IN OUT.tga|OUT.png\n";
    // A wrong number of arguments gives status 2 and the usage line, even when the first argument
    // is a good file; a damaged input gives 1. The truncated file has 4 + 8 = 12 bytes, which is
    // the count in its report.
    struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"no arguments", {}, 2, usage},
        {"one argument", {good}, 2, usage},
        {"three arguments", {good, path("A.TGA"), path("B.TGA")}, 2, usage},
        {"a good file", {good, path("GOOD.TGA")}, 0, ""},
        {"a truncated file", {bad, path("BAD.TGA")}, 1,
         "lumivex-raw: " + bad + ": truncated: row 1 of 2 is missing (file ends after 12 bytes)\n"},
    };
    for (const auto& c : cases) {
        const run_result r = testing::run_program(LUMIVEX_RAW_PROGRAM, "", c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // Checked once after all the cases: the runs that ended with 1 or 2 must not have created
    // A.TGA, B.TGA or BAD.TGA.
    EXPECT_EQ(names(), (std::set<std::string>{"BAD.RAW", "GOOD.RAW", "GOOD.TGA"}));
    // An 18-byte header and three bytes for each of the two pixels, 24 in all.
    EXPECT_EQ(read("GOOD.TGA").size(), 18u + 3 * 2);
}

} // namespace
} // namespace lumivex
