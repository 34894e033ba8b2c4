// The command line as a user meets it, run on the built programs: help and
// version, the scene file argument, -o and the three formats, -threads,
// -progress, -aspect square and the line that explains a fatal report.
#include "app/run.h"
#include "base/report.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumivex {
namespace {

using testing::program_call;
using testing::run_program;
using testing::run_result;

const std::string small_scene = "DEFAULT ( X_RES 8 Y_RES 5 DITHER 0 )\n"
                                "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) )\n"
                                "SPHERE ( POS ( 0 0 5 ) RADIUS 2 )\n";
// Each number is three characters wide and is rubbed out by three backspaces before the next is
// written. The 0 appears twice, once with the heading and once as the first row, and the count
// ends at 4 because Y_RES is 5. Changing the height of small_scene means changing this string too.
const std::string classic_progress = "Prepare to Wait Forever...\nProcessing Line:   0"
                                     "\b\b\b  0\b\b\b  1\b\b\b  2\b\b\b  3\b\b\b  4";

// The sizes are compared first because the subtraction is unsigned: for a text shorter than the
// tail it would wrap to a huge position, and compare would throw instead of returning false. An
// empty tail matches any text.
bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The names keep the order in which the container yields them, so expected lists must be written
// in that order. They are in byte order, with upper case first: OUT.TGA comes before s.scn.
std::vector<std::string> names_of(const run_result& r)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : r.files)
        names.push_back(name);
    return names;
}

// Each row of the table is one run of the built program. Many rows that must not read standard
// input still put a complete scene there: if the program fell back on it, as with a missing scene
// file, OUT.TGA would turn up among the files and fail the row.
TEST(CommandLine, each_form_gives_its_status_streams_and_files)
{
    const std::string with_name = small_scene + "FILE_NAME OUT.TGA\n";
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::map<std::string, std::string> files;
        // Rows with a fatal report expect 1 and the others 0; the different error codes show up in
        // the text, not in the exit status.
        int status;
        // For -aspect square the tail also holds the computed ratio, which must use the final
        // width: 0.5357 for 8 by 5 halves to 0.2679 once -xres makes it 16 by 5.
        std::string out_tail;   // what standard output ends with
        // Compared whole, so a row that renders and expects nothing here has to pass -progress
        // none; the row with -progress classic expects the counter text instead.
        std::string err;        // all of standard error
        // An empty list is a check as well: a refused run may not leave a partial or empty image
        // behind, as in the rows for a PNG without pixels and for a missing folder.
        std::vector<std::string> produced;   // every file left, inputs included
    } cases[] = {
        {"--help reads no scene", {"--help"}, with_name, {}, 0, "messages.md for errors.\n", "", {}},
        {"-h after other options", {"-xres", "9", "-h"}, with_name, {}, 0, "messages.md for errors.\n", "", {}},
        {"--version", {"--version"}, with_name, {}, 0, "lumivex 1.6 (portable build)\n", "", {}},
        {"scene file argument", {"-progress", "none", "s.scn"}, "", {{"s.scn", with_name}}, 0,
         "Data sent to: OUT.TGA\n\n", "", {"OUT.TGA", "s.scn"}},
        {"- is standard input", {"-progress", "classic", "-"}, with_name, {}, 0, "Data sent to: OUT.TGA\n\n",
         classic_progress, {"OUT.TGA"}},
        {"missing scene file", {"nothere.scn"}, with_name, {}, 1, "\nFatal error code 202: file error\n",
         "lumivex: nothere.scn: cannot read the scene: No such file or directory\n", {}},
        {"directory as scene", {"."}, with_name, {}, 1, "\nFatal error code 202: file error\n",
         "lumivex: .: cannot read the scene: Is a directory\n", {}},
        {"two scene files", {"a.scn", "b.scn"}, "", {}, 1, "\nFatal error code 18: illegal parameter\n",
         "lumivex: more than one scene file named: give one, or - for standard input\n", {}},
        {"-o png, no FILE_NAME needed", {"-progress", "none", "-o", "pic.png"}, small_scene, {}, 0,
         "Data sent to: pic.png\n\n", "", {"pic.png"}},
        {"-o upper-case extension", {"-progress", "none", "-o", "Pic.PNG"}, small_scene, {}, 0,
         "Data sent to: Pic.PNG\n\n", "", {"Pic.PNG"}},
        {"-o overrides FILE_NAME", {"-progress", "none", "-o", "pic.tga"}, with_name, {}, 0,
         "Data sent to: pic.tga\n\n", "", {"pic.tga"}},
        {"-o raw", {"-progress", "none", "-o", "pic.Raw"}, with_name, {}, 0, "Data sent to: pic.Raw\n\n", "",
         {"pic.Raw"}},
        {"-o other extension, before rendering", {"-o", "pic.bmp"}, small_scene, {}, 1,
         "\nFatal error code 11: illegal parameter\n",
         "lumivex: pic.bmp: the image's name must end in .png, .tga or .raw\n", {}},
        {"PNG without pixels", {"-o", "pic.png"}, "DEFAULT ( Y_RES 0 )\n" + small_scene.substr(small_scene.find('\n') + 1),
         {}, 1, "\nFatal error code 807: illegal parameter\n", "lumivex: pic.png: a PNG image needs at least 1 by 1 pixels\n",
         {}},
        {"-o without a path", {"-o"}, small_scene, {}, 1, "\nFatal error code 10: too few parameters\n",
         "lumivex: -o needs the path of the image\n", {}},
        {"-o into a missing folder", {"-o", "none/x.tga"}, small_scene, {}, 1, "\nFatal error code 804: file error\n",
         "lumivex: none/x.tga: cannot create the image: No such file or directory\n", {}},
        {"no FILE_NAME and no -o", {"-progress", "none"}, small_scene, {}, 1, "\nFatal error code 804: file error\n",
         "lumivex: the scene has no FILE_NAME: add one, or give -o PATH\n", {}},
        {"-threads 0", {"-threads", "0"}, with_name, {}, 1, "\nFatal error code 13: illegal parameter\n",
         "lumivex: -threads takes a whole number from 1 to 1024\n", {}},
        {"-threads 2x", {"-threads", "2x"}, with_name, {}, 1, "\nFatal error code 13: illegal parameter\n",
         "lumivex: -threads takes a whole number from 1 to 1024\n", {}},
        {"-progress none", {"-progress", "none"}, with_name, {}, 0, "Data sent to: OUT.TGA\n\n", "", {"OUT.TGA"}},
        {"-progress other", {"-progress", "fancy"}, with_name, {}, 1, "\nFatal error code 15: illegal parameter\n",
         "lumivex: -progress takes classic, bar or none\n", {}},
        {"-png-level 10", {"-png-level", "10"}, with_name, {}, 1, "\nFatal error code 17: illegal parameter\n",
         "lumivex: -png-level takes a whole number from 0 (fastest) to 9 (smallest)\n", {}},
        {"-aa 17", {"-aa", "17"}, with_name, {}, 1, "\nFatal error code 22: illegal parameter\n",
         "lumivex: -aa takes a whole number from 1 (one ray per pixel) to 16\n", {}},
        {"-aathreshold without a grid", {"-aa", "1", "-aathreshold", "8"}, with_name, {}, 1,
         "\nFatal error code 25: illegal parameter\n",
         "lumivex: -aathreshold needs -aa of 2 or more: say how many samples an edge gets\n", {}},
        {"-aspect square", {"-progress", "none", "-aspect", "square"}, with_name, {}, 0,
         "Aspect Ratio         : 0.5357  \n\n  Data sent to: OUT.TGA\n\n", "", {"OUT.TGA"}},
        {"-aspect square after -xres", {"-progress", "none", "-xres", "16", "-aspect", "square"}, with_name, {}, 0,
         "Aspect Ratio         : 0.2679  \n\n  Data sent to: OUT.TGA\n\n", "", {"OUT.TGA"}},
        {"typo in a scene file", {"bad.scn"}, "", {{"bad.scn", small_scene + "\n  SPHER ( POS ( 0 0 5 ) )\n"}}, 1,
         "\nFatal error code 207: syntax error\n",
         "lumivex: bad.scn:5:3: 'SPHER' is not a statement or a block keyword\n", {"bad.scn"}},
        {"a parenthesis as the word of a hint", {"p.scn"}, "",
         {{"p.scn", "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) )\n  SPHERE ( POS ( 0 0 5 ) )\n"}}, 1,
         "\nFatal error code 212: too few parameters\n",
         "lumivex: p.scn:2:26: ')' ends a SPHERE without POS or RADIUS\n", {"p.scn"}},
        {"statement cut short at the end", {"-"}, "OBSERVER ( POS ( 0 0 0 )", {}, 1,
         "\nFatal error code 216: undefined parameter\n",
         "lumivex: standard input:1:25: the end of the input is not an OBSERVER keyword (attribute keywords are "
         "not either)\n",
         {}},
        {"unknown option, classic words and a hint", {"-q", "-"}, with_name, {}, 1,
         "Usage: " LUMIVEX_PROGRAM " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n"
         "\nFatal error code 9: illegal command line option\n",
         "lumivex: -q is none of the options (see --help)\n", {}},
        {"unknown option, refused before a faulty scene", {"-q"}, "SPHERE ( RADIUS 2 )\n", {}, 1, "Usage: " LUMIVEX_PROGRAM " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n"
         "\nFatal error code 9: illegal command line option\n",
         "lumivex: -q is none of the options (see --help)\n", {}},
        {"misspelt option, its value not taken for a scene file", {"-threds", "4", "s.scn"}, "", {}, 1, "Usage: " LUMIVEX_PROGRAM " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n"
         "\nFatal error code 9: illegal command line option\n",
         "lumivex: -threds is none of the options; did you mean -threads? (see --help)\n", {}},
        {"long form of an option", {"--threads", "4", "-"}, with_name, {}, 1, "Usage: " LUMIVEX_PROGRAM " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n"
         "\nFatal error code 9: illegal command line option\n",
         "lumivex: --threads is none of the options; options take one dash: -threads (see --help)\n", {}},
        {"-v, refused before reading", {"-v"}, with_name, {}, 1, "Usage: " LUMIVEX_PROGRAM " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n"
         "\nFatal error code 9: illegal command line option\n",
         "lumivex: -v is none of the options; did you mean --version? (see --help)\n", {}},
        {"-help is help", {"-help"}, with_name, {}, 0, "messages.md for errors.\n", "", {}},
        {"-threads with a sign", {"-threads", "+2"}, with_name, {}, 1, "\nFatal error code 13: illegal parameter\n",
         "lumivex: -threads takes a whole number from 1 to 1024\n", {}},
        {"the last -o wins", {"-progress", "none", "-o", "a.tga", "-o", "b.raw"}, with_name, {}, 0,
         "Data sent to: b.raw\n\n", "", {"b.raw"}},
        {"the last -aa wins", {"-aa", "3", "-aa", "1", "-aathreshold", "8"}, with_name, {}, 1,
         "\nFatal error code 25: illegal parameter\n",
         "lumivex: -aathreshold needs -aa of 2 or more: say how many samples an edge gets\n", {}},
    };
    // The checks are EXPECT and not ASSERT, so one failing row does not hide the results of the
    // rows after it; the row's description is added to each message.
    for (const auto& c : cases) {
        const run_result r = run_program(program_call{LUMIVEX_PROGRAM, c.args, c.input, c.files});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(ends_with(r.out, c.out_tail)) << c.what << "\n" << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(names_of(r), c.produced) << c.what;
    }
}

TEST(CommandLine, x87_build_names_itself)
{
    // This form of run_program takes the standard input before the arguments, whereas program_call
    // lists the arguments first and the input second.
    const run_result r = run_program(LUMIVEX87_PROGRAM, "", {"--version"});
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so nothing may be printed before the version line; the table
    // above checks just the end of it for the other build.
    EXPECT_EQ(r.out, "lumivex87 1.6 (x87 build)\n");
}

// The demo scene, small enough for a test, on the given arguments.
run_result render_demo(const std::vector<std::string>& more_args)
{
    // The caller's options come after these, so a test can give a second -xres and -yres to ask
    // for another size, as the PNG level test does with 1400 by 100. The scene itself goes in
    // through standard input.
    std::vector<std::string> args{"-xres", "96", "-yres", "60", "-progress", "none"};
    args.insert(args.end(), more_args.begin(), more_args.end());
    return run_program(LUMIVEX_PROGRAM, testing::read_source_file("scenes/demo.scn"), args);
}

// Each format is rendered twice, once to a named file and once to "-". The file run supplies both
// expectations: its image must equal the piped standard output, and its standard output must equal
// the piped standard error.
TEST(CommandLine, an_image_on_standard_output_leaves_the_text_to_standard_error)
{
    struct piped_case {
        std::vector<std::string> format;   // the -format option, if any
        const char* file;                  // the same image written to a file
    };
    // The first case gives no -format and still expects the bytes of a PNG, which makes PNG the
    // format of a piped image when none is named.
    const piped_case cases[] = {{{}, "pic.png"}, {{"-format", "png"}, "pic.png"}, {{"-format", "tga"}, "pic.tga"},
                                {{"-format", "raw"}, "pic.raw"}};
    for (const piped_case& c : cases) {
        const run_result file = render_demo({"-o", c.file});
        // An ASSERT, because the lines below look up the image and search the report, and both
        // throw if the run produced neither.
        ASSERT_EQ(file.status, 0) << c.file;
        std::vector<std::string> args{"-o", "-"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        const run_result piped = render_demo(args);
        EXPECT_EQ(piped.status, 0) << c.file;
        // Comparing inside EXPECT_TRUE keeps a failure from dumping two binary images into the
        // test log, which EXPECT_EQ would do.
        EXPECT_TRUE(piped.out == file.files.at(c.file)) << c.file << ": standard output is not the image";
        // the banner and the report, as standard output would have had them
        std::string report = file.out;
        // The two reports differ in the name of the destination: "Data sent to: pic.png" has to
        // read "Data sent to: -". Just the first occurrence is replaced, so the report may name
        // the file once; if it is not named at all, replace throws and the test fails.
        report.replace(report.find(c.file), std::strlen(c.file), "-");
        EXPECT_EQ(piped.err, report) << c.file;
        // Also shows that "-" was not taken as the name of a file to create.
        EXPECT_TRUE(piped.files.empty()) << c.file;
    }
    // a format for a file is its extension's
    const run_result both = render_demo({"-o", "pic.png", "-format", "tga"});
    // A -format that contradicts the extension is refused rather than one of the two silently
    // winning.
    EXPECT_EQ(both.status, 1);
    EXPECT_TRUE(ends_with(both.out, "\nFatal error code 28: illegal parameter\n")) << both.out;
}

// Seven threads cannot share the 60 rows evenly, so threads finish at different points and any
// dependence on the order of finishing would show in the bytes.
TEST(CommandLine, thread_count_changes_no_byte)
{
    for (const char* name : {"pic.png", "pic.tga", "pic.raw"}) {
        const run_result one = render_demo({"-threads", "1", "-o", name});
        const run_result seven = render_demo({"-threads", "7", "-o", name});
        EXPECT_EQ(one.status, 0) << name;
        // The printed report is compared too, so it may not mention the number of threads or
        // anything measured in time.
        EXPECT_EQ(one.out, seven.out) << name;
        EXPECT_EQ(one.files, seven.files) << name;
    }
}

TEST(CommandLine, thread_count_changes_no_byte_with_anti_aliasing)
{
    // The second set adds a threshold to the same grid, so both ways of sampling are covered. The
    // sets have two and four arguments, which is how the messages below tell them apart.
    for (const std::vector<std::string>& aa :
         {std::vector<std::string>{"-aa", "3"}, std::vector<std::string>{"-aa", "3", "-aathreshold", "16"}}) {
        std::vector<std::string> args = aa;
        // The thread count must stay the last argument, because the loop below replaces
        // args.back() to change it.
        args.insert(args.end(), {"-o", "pic.tga", "-threads", "1"});
        const run_result one = render_demo(args);
        ASSERT_EQ(one.status, 0) << aa.size();
        for (const char* threads : {"2", "3", "8"}) {
            args.back() = threads;
            const run_result many = render_demo(args);
            EXPECT_EQ(many.out, one.out) << aa.size() << " arguments, " << threads << " threads";
            EXPECT_EQ(many.files, one.files) << aa.size() << " arguments, " << threads << " threads";
        }
    }
}

// Pixels as red, green, blue rows from the top.
struct decoded_image {
    unsigned width = 0;
    unsigned height = 0;
    // Three bytes a pixel without padding between rows: 96 by 60 takes 17280 bytes.
    std::string rgb;
};

// A PNG file decoded by libpng's own reader.
decoded_image decode_png(const std::string& bytes)
{
    // libpng's simplified reader needs the structure zeroed and its version set before the first
    // call; otherwise it rejects the structure.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    decoded_image decoded;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        // A failure is recorded but does not stop the caller, which goes on with an empty 0 by 0
        // picture and then fails its comparison as well.
        ADD_FAILURE() << "not a PNG: " << image.message;
        return decoded;
    }
    // The format has to be chosen after the header is read and before the size is computed,
    // because PNG_IMAGE_SIZE depends on it. This one is 8 bits each of red, green and blue, the
    // layout decode_targa also produces.
    image.format = PNG_FORMAT_RGB;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 stands for rows packed without gaps. No background or colour map is
    // passed, since the output format uses no palette.
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
        ADD_FAILURE() << "PNG does not decode: " << image.message;
    return decoded;
}

// The renderer's TARGA: an 18-byte header, then blue, green, red from the top.
decoded_image decode_targa(const std::string& bytes)
{
    // The input must hold the full 18-byte header, because bytes 12 to 15 are read without a
    // length check. The callers first make sure that the run ended as expected.
    decoded_image decoded;
    // Plain char may be signed, and a byte above 127 would then turn negative and spoil the
    // combined number. For a width of 1400 the bytes are 120 and 5, giving 120 + 5 * 256.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    decoded.width = byte(12) | byte(13) << 8;
    decoded.height = byte(14) | byte(15) << 8;
    decoded.rgb = bytes.substr(18);
    // Adding 2 to i, rather than subtracting 2 from the size, keeps the test right for an image
    // without pixels, where the unsigned subtraction would wrap. An incomplete pixel at the end is
    // left as it is.
    for (std::size_t i = 0; i + 2 < decoded.rgb.size(); i += 3)
        std::swap(decoded.rgb[i], decoded.rgb[i + 2]);
    return decoded;
}

// Width and height are checked apart from the pixels because the bytes alone cannot tell 96 by 60
// from 60 by 96.
void expect_same_picture(const decoded_image& a, const decoded_image& b, const std::string& what)
{
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_TRUE(a.rgb == b.rgb) << what << ": the pixels differ";
}

// The TARGA acts as the reference since it stores its pixels uncompressed. Each PNG is decoded by
// libpng, so what is compared is the picture and not the compressed bytes, which may differ from
// level to level.
TEST(PngOutput, pixels_are_exactly_the_targa_ones_at_every_level)
{
    // one compression group, and four (a group is about 128 KiB of rows)
    for (const std::vector<std::string>& size : {std::vector<std::string>{"-xres", "96", "-yres", "60"},
                                                 std::vector<std::string>{"-xres", "1400", "-yres", "100"}}) {
        // The larger size gives 1400 * 3 * 100 = 420000 bytes of pixels, a little over three
        // groups of 128 KiB, hence a fourth; the smaller one has 17280 and fits in one.
        std::vector<std::string> args = size;
        // The image name goes last so that args.back() can switch it to the PNG.
        args.insert(args.end(), {"-threads", "4", "-o", "pic.tga"});
        const run_result targa = render_demo(args);
        ASSERT_EQ(targa.status, 0);
        const decoded_image expected = decode_targa(targa.files.at("pic.tga"));
        for (const char* level : {"0", "1", "9"}) {
            args.back() = "pic.png";
            args.insert(args.end(), {"-png-level", level});
            const run_result png = render_demo(args);
            // The level pair is dropped before the next round; otherwise args.back() would be the
            // old level and not the image name.
            args.resize(args.size() - 2);
            ASSERT_EQ(png.status, 0) << level;
            expect_same_picture(decode_png(png.files.at("pic.png")), expected,
                                size[1] + " wide, level " + level);
        }
    }
}

// The fault strikes at the same row in both formats, so the shortened TARGA says which rows were
// finished and the PNG is measured against it.
TEST(PngOutput, a_fault_mid_render_leaves_a_png_that_opens_with_every_finished_row)
{
    // the glass with INDEX 0 is met first in row 46 of 100, in the second
    // compression group
    const std::string scene = "DEFAULT ( X_RES 8 Y_RES 5 )\n"
                              "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) )\n"
                              "SPHERE ( POS ( 3 -0.2 5 ) RADIUS 0.5 TRANS ( 1 1 1 ) INDEX 0 )\n"
                              "SPHERE ( POS ( 0 0 5 ) RADIUS 2 )\n";
    // At 4200 bytes a row, a group of 128 KiB holds about 31 rows, which puts row 46 in the
    // second. The width comes from -xres, which overrides the 8 in the scene.
    const std::size_t row_bytes = 3 * 1400;
    for (const char* threads : {"1", "4"}) {
        std::vector<std::string> args{"-xres", "1400", "-yres", "100", "-threads", threads, "-progress", "none",
                                      "-o", "cut.tga"};
        const run_result targa = run_program(LUMIVEX_PROGRAM, scene, args);
        ASSERT_EQ(targa.status, 1);
        const std::string& rows = targa.files.at("cut.tga");
        // Rows count from 0, so a fault in row 46 leaves rows 0 to 45: 18 + 46 * 4200 = 193218
        // bytes. Row 46 itself must not be written in part, and with four threads no later row may
        // slip in.
        ASSERT_EQ(rows.size(), 18 + 46 * row_bytes) << threads;
        args.back() = "cut.png";
        const run_result png = run_program(LUMIVEX_PROGRAM, scene, args);
        EXPECT_EQ(png.status, 1) << threads;
        EXPECT_TRUE(ends_with(png.out, "\nFatal error code 603: an index of refraction is 0\n")) << png.out;
        ASSERT_EQ(png.files.count("cut.png"), 1u) << threads;
        const decoded_image cut = decode_png(png.files.at("cut.png"));
        // Unlike the TARGA, which just ends early, the PNG keeps the full height it was started
        // with.
        ASSERT_EQ(cut.height, 100u) << threads;
        // the finished rows as the TARGA has them, then black
        decoded_image expected = decode_targa(rows);
        // The missing 54 rows are added as zero bytes, bringing the 193200 bytes of finished
        // pixels up to 420000.
        expected.height = 100;
        expected.rgb.resize(100 * row_bytes, '\0');
        expect_same_picture(cut, expected, std::string(threads) + " threads");
        // The note is searched for in the raw file, so it has to be stored there as uncompressed
        // text.
        EXPECT_NE(png.files.at("cut.png").find("46 of 100 rows finished"), std::string::npos) << threads;
    }
}

TEST(PngOutput, anti_aliased_pixels_are_exactly_the_targa_ones)
{
    // the scene named on the command line, as a user would give it
    const std::string scene = LUMIVEX_SOURCE_DIR "/scenes/showcase.scn";
    for (const std::vector<std::string>& aa :
         {std::vector<std::string>{"-aa", "3"}, std::vector<std::string>{"-aa", "3", "-aathreshold", "16"}}) {
        std::vector<std::string> args{"-xres", "48", "-yres", "30", "-progress", "none", scene, "-o", "pic.tga"};
        // The sampling options go in front, which leaves the image name last for the switch to
        // pic.png and puts the scene's path in the middle of the options.
        args.insert(args.begin(), aa.begin(), aa.end());
        const run_result targa = run_program(LUMIVEX_PROGRAM, "", args);
        ASSERT_EQ(targa.status, 0) << targa.out;
        args.back() = "pic.png";
        const run_result png = run_program(LUMIVEX_PROGRAM, "", args);
        ASSERT_EQ(png.status, 0) << png.out;
        expect_same_picture(decode_png(png.files.at("pic.png")), decode_targa(targa.files.at("pic.tga")),
                            std::to_string(aa.size()) + " arguments");
        // and the picture is not the one-ray one
        const run_result one_ray = run_program(LUMIVEX_PROGRAM, "", {"-xres", "48", "-yres", "30", scene, "-o", "pic.tga"});
        // Without this the test would also pass if -aa were ignored, since PNG and TARGA would
        // then agree on the unsmoothed picture.
        EXPECT_NE(one_ray.files.at("pic.tga"), targa.files.at("pic.tga"));
    }
}

// The raw and TARGA files come from two separate renders, so the comparison also relies on the
// renderer giving the same pixels each time.
TEST(PngOutput, raw_converter_writes_the_same_png_picture)
{
    const run_result raw = render_demo({"-o", "pic.raw"});
    const run_result targa = render_demo({"-o", "pic.tga"});
    ASSERT_EQ(raw.status, 0);
    const run_result converted =
        run_program(program_call{LUMIVEX_RAW_PROGRAM, {"pic.raw", "out.png"}, "", {{"pic.raw", raw.files.at("pic.raw")}}});
    ASSERT_EQ(converted.status, 0) << converted.err;
    expect_same_picture(decode_png(converted.files.at("out.png")), decode_targa(targa.files.at("pic.tga")),
                        "lumivex-raw");
}

TEST(PngOutput, raw_converter_refuses_a_png_without_pixels)
{
    // width 0, height 2: two row records of just their numbers
    const std::string raw{"\0\0\2\0\0\0\1\0", 8};
    const run_result r = run_program(program_call{LUMIVEX_RAW_PROGRAM, {"in.raw", "out.png"}, "", {{"in.raw", raw}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivex-raw: out.png: a PNG image needs at least 1 by 1 pixels, the input has 0 by 2\n");
    // The output must not exist even as an empty file: the size is refused without leaving one.
    EXPECT_EQ(names_of(r), std::vector<std::string>{"in.raw"});
}

TEST(PngOutput, a_failed_write_stops_the_run_with_805)
{
    // a device that takes no bytes: the compressor's writes fail
    for (const char* name : {"full.png", "full.tga"}) {
        // The link gives the device a name with an extension, from which the program picks the
        // format. With exec the program takes the shell's place, so the status checked below is
        // its own.
        const std::string command =
            std::string("ln -s /dev/full ") + name + " && exec \"" LUMIVEX_PROGRAM "\" -progress none -o " + name;
        const run_result r = run_program(program_call{"/bin/sh", {"-c", command}, small_scene, {}});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(ends_with(r.out, "\nFatal error code 805: file error\n")) << name << r.out;
        // Writes to /dev/full fail with "no space left", and that reason must reach the message
        // even when the failing write happens inside the PNG compressor.
        EXPECT_EQ(r.err, std::string("lumivex: ") + name + ": the image could not be completed: No space left on device\n")
            << name;
    }
}

// The live line's frames: "\r[", a bar, the rows done, the percentage, times.
const std::string frame = R"(\r\[[# ]{20}\] \d+/5 rows +\d+%  \d+\.\d\d s(, about \d+\.\d\d s left)? *)";
// This pattern also fits the general frame, but demands a full bar, 5/5 and 100% and allows no
// estimate of the time left. A test asking for one or more frames and then this one therefore
// needs at least two redraws.
const std::string last_frame = R"(\r\[#{20}\] 5/5 rows 100%  \d+\.\d\d s *)";

TEST(Progress, bar_shows_rows_percentage_and_time_and_ends_with_a_closing_line)
{
    for (unsigned threads : {1u, 3u}) {
        run_options options;
        options.threads = threads;
        const run_result r = testing::run_scene(small_scene + "FILE_NAME OUT.TGA\n", {"-progress", "bar"}, options);
        EXPECT_EQ(r.status, 0);
        // redrawn at most ten times a second: the first frame and the last are always there
        const std::string closing = R"(\nrendered 8x5 in \d+\.\d\d s on )" + std::to_string(threads) +
                                    (threads == 1 ? " thread\n" : " threads\n");
        // regex_match has to cover the whole of standard error, so stray text before, between or
        // after the frames fails the test. The closing line says "thread" for one and "threads"
        // for three.
        EXPECT_TRUE(std::regex_match(r.err, std::regex("(" + frame + ")+" + last_frame + closing))) << r.err;
    }
}

// No -progress is given in the first two runs, so what appears follows from the terminal flag
// alone; the third shows that an explicit choice overrides it.
TEST(Progress, terminal_gets_the_bar_and_the_explaining_line_by_default)
{
    run_options at_terminal;
    at_terminal.error_is_terminal = true;
    const run_result good = testing::run_scene(small_scene + "FILE_NAME OUT.TGA\n", {}, at_terminal);
    EXPECT_EQ(good.status, 0);
    EXPECT_NE(good.err.find("\nrendered 8x5 in "), std::string::npos) << good.err;
    // a classic run at a terminal: the classic report, and the line on standard error
    const run_result bad = testing::run_scene("SPHER ( POS ( 0 0 5 ) RADIUS 1 )\n", {}, at_terminal);
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(ends_with(bad.out, "\nInput line number 1\n\nFatal error code 207: syntax error\n"));
    // The scene fails while being read, so no frame of the bar may precede the explanation.
    EXPECT_EQ(bad.err, "lumivex: standard input:1:1: 'SPHER' is not a statement or a block keyword\n");
    // explicitly classic at a terminal: the classic bytes
    const run_result classic = testing::run_scene(small_scene + "FILE_NAME OUT.TGA\n", {"-progress", "classic"},
                                                  at_terminal);
    EXPECT_EQ(classic.err, classic_progress);
}

TEST(Progress, bar_line_is_ended_when_rendering_fails)
{
    // The faulty sphere stands in front of the other, nearer the observer, and is met by a ray
    // after the bar has first been drawn.
    const run_result r = testing::run_scene(small_scene + "FILE_NAME OUT.TGA\n"
                                            "SPHERE ( POS ( 0 0 3 ) RADIUS 1 TRANS ( 1 1 1 ) INDEX 0 )\n",
                                            {"-progress", "bar"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "\nFatal error code 603: an index of refraction is 0\n")) << r.out;
    // The line feed after the last frame is the point of the test: the bar leaves the cursor on
    // its own line, and the message would otherwise be written onto the end of it.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("(" + frame + ")+\nlumivex: a ray met a transparent surface "
                                                   "with INDEX 0 while rendering: give it an INDEX\n")))
        << r.err;
}

TEST(Progress, scene_typed_at_a_terminal_is_announced)
{
    run_options typed;
    typed.input_is_terminal = true;
    const run_result r = testing::run_scene(small_scene + "FILE_NAME OUT.TGA\n", {"-progress", "none"}, typed);
    EXPECT_EQ(r.status, 0);
    // With -progress none this notice is all that standard error may hold.
    EXPECT_EQ(r.err, "lumivex: reading the scene from standard input; end it with Ctrl-D (see lumivex --help)\n");
    // a scene file is not typed
    const run_result from_file = testing::run_scene("", {"-progress", "none", "s.scn"}, typed);
    // Just the absence of the notice is checked here, not the status or what else was printed.
    EXPECT_EQ(from_file.err.find("reading the scene"), std::string::npos);
}

// Through a real pseudo-terminal: the program sees a terminal on its own.
TEST(Progress, pseudo_terminal_shows_the_live_line)
{
    // script supplies the pseudo-terminal; where it is not installed, the test is skipped and not
    // failed.
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    // The scene is given as a path rather than through standard input, which script uses for its
    // own session.
    const std::string render = "exec \"" LUMIVEX_PROGRAM "\" -o pic.png .lumivex-scene\n";
    // With -e script returns the status of its command, so a failed render is noticed. Its own log
    // goes to /dev/null, leaving no extra file.
    const run_result r = run_program(
        program_call{"script", {"-qec", "sh render.sh", "/dev/null"}, small_scene, {{"render.sh", render}}});
    EXPECT_EQ(r.status, 0);
    // On a pseudo-terminal standard output and standard error arrive as one stream, so the bar is
    // looked for in r.out.
    EXPECT_NE(r.out.find("5/5 rows 100%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rendered 8x5 in "), std::string::npos) << r.out;
    EXPECT_EQ(names_of(r), (std::vector<std::string>{"pic.png", "render.sh"}));
}

} // namespace
} // namespace lumivex
