// lumivex-import, run as the built program on models the tests write: what
// it writes for each, that lumivex renders it, and that a fault is one line
// on standard error with status 1 and nothing written.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lumivex {
namespace {

using testing::program_call;
using testing::run_program;
using testing::run_result;
using testing::run_scene;

using model_files = std::map<std::string, std::string>;

// Runs the importer once with the given arguments, with `files` as the input files by name. The
// result carries exit status, both output streams and the files present after the run. Those
// include the inputs, so a run that writes nothing gives back a map equal to `files`.
run_result import(const std::vector<std::string>& args, const model_files& files)
{
    return run_program(program_call{LUMIVEX_IMPORT_PROGRAM, args, "", files});
}

// A cube of side 2 about the origin, as six quads.
const std::string cube_obj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                             "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                             "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// An icosahedron split once: 80 faces on the unit sphere, with the normals
// of the sphere at its corners when asked.
std::string icosphere_obj(bool with_normals)
{
    // The golden ratio. The twelve corners below are the points (0, ±1, ±t) and their cyclic
    // shifts, all at the same distance from the origin.
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> v = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    // Indices into v count from 0. Each face runs counterclockwise seen from outside: for {0, 11,
    // 5} the cross product of its edges is (-2, 2, 2), which points away from the centre. The test
    // of computed normals depends on this winding, so a reordered face would turn its normal
    // inward.
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    auto unit = [](std::array<double, 3> p) {
        const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        return std::array<double, 3>{p[0] / l, p[1] / l, p[2] / l};
    };
    for (auto& p : v)
        p = unit(p);
    // Maps an edge, as its pair of corner indices, to the index of its midpoint. Two faces share
    // each of the 30 edges, so without the map every midpoint would exist twice and the mesh would
    // have seams. With it there are 12 + 30 = 42 vertices.
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
        // The smaller index goes first, so the edge is found whichever way round a face walks it.
        // The pair holds references to a and b, which live until the lambda returns.
        const auto key = std::minmax(a, b);
        // The value offered is the size of v before anything is added, which is exactly the index
        // the new midpoint gets from the push_back below. If the edge is known already,
        // try_emplace leaves its entry alone and the old index is returned.
        auto [it, fresh] = middle.try_emplace(key, static_cast<int>(v.size()));
        // The sum of the two ends is not halved, since unit() scales it to length 1 anyway. That
        // also lifts the midpoint from the flat edge onto the sphere.
        if (fresh)
            v.push_back(unit({v[a][0] + v[b][0], v[a][1] + v[b][1], v[a][2] + v[b][2]}));
        return it->second;
    };
    std::vector<std::array<int, 3>> split;
    for (const auto& [a, b, c] : f) {
        const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
        // Three corner triangles and the one in the middle, each wound like the face it came from,
        // so 20 faces become 80 that still face outward.
        split.insert(split.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    std::ostringstream s;
    // Nine significant digits instead of the stream's default six, which keeps the written corners
    // close to the unit sphere.
    s.precision(9);
    for (const auto& p : v)
        s << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    // On a unit sphere about the origin a point is its own normal, so the same list is written
    // again as vn and one index serves for both.
    if (with_normals)
        for (const auto& p : v)
            s << "vn " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    for (const auto& [a, b, c] : split) {
        // OBJ counts from 1, hence the + 1. The form "v//vn" leaves out the texture coordinate
        // between the two slashes.
        if (with_normals)
            s << "f " << a + 1 << "//" << a + 1 << ' ' << b + 1 << "//" << b + 1 << ' ' << c + 1 << "//" << c + 1
              << '\n';
        else
            s << "f " << a + 1 << ' ' << b + 1 << ' ' << c + 1 << '\n';
    }
    return s.str();
}

// How many statements of each kind the text holds.
int count_of(const std::string& text, const std::string& word)
{
    int n = 0;
    // A match counts only at the start of the text or of a line. That keeps "SMOOTH_TRIANGLE ("
    // from counting as a "TRIANGLE (", because the character before the inner match is an
    // underscore.
    for (std::size_t at = text.find(word + " ("); at != std::string::npos; at = text.find(word + " (", at + 1))
        n += at == 0 || text[at - 1] == '\n' ? 1 : 0;
    return n;
}

// The scene made from the import's text renders: lumivex reads it whole.
void expect_renders(const std::string& scene_text, const std::string& what)
{
    // Text that has an OBSERVER is taken for a complete scene and rendered as it is. Anything else
    // is bare geometry and gets a file name, an observer and a lamp put in front of it.
    const std::string scene = scene_text.find("OBSERVER") != std::string::npos
                                  ? scene_text
                                  : "FILE_NAME M.TGA OBSERVER ( POS ( 0 2 -6 ) LOOKAT ( 0 0 0 ) )\n"
                                    "LAMP ( POS ( 5 8 -6 ) RADIUS 1 DIST 12 )\n" + scene_text;
    const run_result r = run_scene(scene, {"-xres", "32", "-yres", "20"});
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
    // A status of 0 is not enough: the run must also leave exactly one file.
    EXPECT_EQ(r.files.size(), 1u) << what;
}

TEST(Import, a_cube_of_quads_becomes_twelve_triangles_whose_corners_are_its_corners)
{
    const run_result r = import({"cube.obj"}, {{"cube.obj", cube_obj}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(count_of(r.out, "TRIANGLE"), 12);
    EXPECT_EQ(count_of(r.out, "SMOOTH_TRIANGLE"), 0);
    EXPECT_NE(r.out.find("from cube.obj"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("12 faces: 12 TRIANGLEs, 0 SMOOTH_TRIANGLEs; 1 material"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bounds ( -1 -1 -1 ) to ( 1 1 1 )"), std::string::npos) << r.out;
    // every corner, POS and POS plus an edge, is a corner of the cube exactly
    const std::regex face(R"(TRIANGLE \( POS \( (\S+) (\S+) (\S+) \) V1 \( (\S+) (\S+) (\S+) \) V2 \( (\S+) (\S+) (\S+) \) \))");
    int faces = 0;
    // The default-constructed `end` is the end-of-matches iterator. `faces` counts matches so that
    // the check after the loop fails if the pattern stops matching, where the loop alone would
    // pass without testing anything.
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), face), end; m != end; ++m, ++faces)
        for (int corner = 0; corner < 3; ++corner)
            for (int a = 0; a < 3; ++a) {
                // Groups 1 to 3 hold POS, 4 to 6 V1 and 7 to 9 V2. V1 and V2 are edges from POS,
                // so they are added to it: -1 with an edge of 2 gives 1. These small whole numbers
                // are exact in a double, which is why the comparison needs no tolerance.
                const double p = std::stod((*m)[1 + a]) + (corner == 0 ? 0.0 : std::stod((*m)[1 + 3 * corner + a]));
                EXPECT_EQ(std::fabs(p), 1.0) << m->str();
            }
    EXPECT_EQ(faces, 12);
    expect_renders(r.out, "cube");
}

TEST(Import, normals_come_from_the_file_from_the_faces_or_not_at_all)
{
    const model_files files = {{"ball.obj", icosphere_obj(true)}, {"bare.obj", icosphere_obj(false)},
                               {"cube.obj", cube_obj}};
    // Each row gives the arguments and the expected number of plain and smooth triangles. One of
    // the two is 0 in each row: a model here comes out entirely in one kind.
    const struct {
        std::vector<std::string> args;
        int triangles, smooth;
    } cases[] = {
        {{"ball.obj"}, 0, 80},
        {{"ball.obj", "-flat"}, 80, 0},
        // without normals in the file: plain, unless computed
        {{"bare.obj"}, 80, 0},
        {{"bare.obj", "-smooth", "40"}, 0, 80},
        // the ball's faces meet at about 20 degrees: below that they stay facets
        {{"bare.obj", "-smooth", "5"}, 80, 0},
        // the cube's edges are right angles: creased below 90 degrees, rounded above
        {{"cube.obj", "-smooth", "60"}, 12, 0},
        {{"cube.obj", "-smooth", "100"}, 0, 12},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        // Every run gets all three models; the arguments pick the one to read.
        const run_result r = import(c.args, files);
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(count_of(r.out, "TRIANGLE"), c.triangles) << what;
        EXPECT_EQ(count_of(r.out, "SMOOTH_TRIANGLE"), c.smooth) << what;
        expect_renders(r.out, what);
    }
}

TEST(Import, computed_normals_point_away_from_the_balls_centre)
{
    const run_result r = import({"bare.obj", "-smooth", "40"}, {{"bare.obj", icosphere_obj(false)}});
    ASSERT_EQ(r.status, 0) << r.err;
    // the normal at POS is the corner's direction from the centre, within
    // the blend of the faces around it
    const std::regex face(R"(POS \( (\S+) (\S+) (\S+) \).*NPOS \( (\S+) (\S+) (\S+) \))");
    int faces = 0;
    // The dot in the pattern does not match a line end, so POS and NPOS come from the same line.
    // One corner of each triangle is tested, the one at POS.
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), face), end; m != end; ++m, ++faces) {
        double dot = 0;
        for (int a = 0; a < 3; ++a)
            dot += std::stod((*m)[1 + a]) * std::stod((*m)[4 + a]);
        // POS has length 1 here, so with a unit normal the product is the cosine of the angle
        // between them, and 0.995 allows a little under 6 degrees. A normal pointing inward would
        // give about -1.
        EXPECT_GT(dot, 0.995) << m->str();
    }
    EXPECT_EQ(faces, 80);
}

TEST(Import, each_material_gives_its_attributes_to_a_box_of_its_faces)
{
    const std::string mtl = "newmtl red\nKd 1 0 0\n"
                            "newmtl glass\nKd 0.2 0.4 0.6\nd 0.25\nNi 1.5\nNs 50\nKs 0.5 0.5 0.5\n";
    const std::string obj = "mtllib two.mtl\n"
                            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
                            "usemtl red\nf 1 2 3\nf 1 3 4\n"
                            "usemtl glass\nf 1 2 6 5\n";
    // The .mtl file has to be supplied next to the model, since the mtllib line refers to it by
    // name.
    const run_result r = import({"two.obj"}, {{"two.obj", obj}, {"two.mtl", mtl}});
    ASSERT_EQ(r.status, 0) << r.err;
    // Red sets only Kd, so this also pins what the other attributes are when the material leaves
    // them out: no transmission, index 1, no reflection and SREFLECT 10.
    EXPECT_NE(r.out.find("{ material red: 2 faces }\nDEFAULT ( DIFF ( 1 0 0 ) TRANS ( 0 0 0 ) INDEX 1 REFLECT 0 "
                         "SREFLECT 10 )\nBEGIN_BBOX\n"),
              std::string::npos)
        << r.out;
    // The opacity d turns into transmission as 1 - d, so 0.25 gives 0.75 in each channel. Ks
    // appears as REFLECT, Ni as INDEX and Ns as SREFLECT. The quad counts as 2 faces because faces
    // are counted after splitting into triangles.
    EXPECT_NE(r.out.find("{ material glass: 2 faces }\nDEFAULT ( DIFF ( 0.2 0.4 0.6 ) TRANS ( 0.75 0.75 0.75 ) "
                         "INDEX 1.5 REFLECT 0.5 SREFLECT 50 )\nBEGIN_BBOX\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4 faces: 4 TRIANGLEs, 0 SMOOTH_TRIANGLEs; 2 materials"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "BEGIN_BBOX"), 0);   // a block keyword, not a statement with "("
    EXPECT_EQ(std::regex_search(r.out, std::regex("\nEND_BBOX\n")), true);
    expect_renders(r.out, "two materials");
}

TEST(Import, faces_without_area_are_skipped_and_counted)
{
    // a face with a corner twice, one whose corners lie on a line, and a good one
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\n"
                            "f 1 2 2\nf 1 2 3\nf 1 2 4\nl 1 4\n";
    // Bad faces do not fail the run as long as a good one remains. When none remains it is an
    // error, which flat.obj shows in the test of faults.
    const run_result r = import({"bad.obj"}, {{"bad.obj", obj}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "TRIANGLE"), 1);
    EXPECT_NE(r.out.find("skipped: 2 degenerate faces, 1 point or line"), std::string::npos) << r.out;
}

TEST(Import, formats_of_the_library_stl_both_ways_ply_and_off)
{
    // one upward triangle in each
    const std::string ascii_stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                  "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    // A binary STL begins with an 80-byte header and a 32-bit triangle count. Each triangle then
    // takes 50 bytes: twelve floats and a 2-byte attribute field, so this file is 80 + 4 + 50 =
    // 134 bytes long.
    std::string binary_stl(80, ' ');
    // Copies the bytes in the order of the machine running the test. STL wants the low byte first,
    // so this relies on a little-endian host.
    auto put_u32 = [&](uint32_t v) { binary_stl.append(reinterpret_cast<const char*>(&v), 4); };
    auto put_f = [&](float v) { binary_stl.append(reinterpret_cast<const char*>(&v), 4); };
    put_u32(1);
    // The facet normal comes first, then the three corners.
    for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        put_f(v);
    binary_stl.append(2, '\0');
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                            "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
    const std::string off = "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
    const struct {
        const char* name;
        std::string bytes;
        int triangles;
    } cases[] = {
        {"a.stl", ascii_stl, 1}, {"b.stl", binary_stl, 1}, {"q.ply", ply, 2}, {"q.off", off, 2},
    };
    for (const auto& c : cases) {
        const run_result r = import({c.name}, {{c.name, c.bytes}});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // Either kind of triangle is accepted, because the STL files carry a normal and the other
        // two do not. Only the number matters here: the quads of the PLY and OFF files split into
        // 2.
        EXPECT_EQ(count_of(r.out, "TRIANGLE") + count_of(r.out, "SMOOTH_TRIANGLE"), c.triangles) << c.name;
        expect_renders(r.out, c.name);
    }
}

TEST(Import, placement_turns_fits_scales_and_moves_in_that_order)
{
    // a box 4 wide, 2 high and 1 deep, from (0, 0, 0)
    const std::string box = "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 0\nv 0 0 1\nv 4 0 1\nv 4 2 1\nv 0 2 1\n"
                            "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    // In the row with three options, -fit 2 halves the box to 2 by 1 by 0.5, -scale 3 makes it 6
    // by 3 by 1.5, and the move comes last. Height therefore runs from 0 - 1 = -1 to 3 - 1 = 2;
    // moving before scaling would give -3 to 0. The negative scale mirrors the box through the
    // origin, and the bounds must still list the smaller corner first.
    const struct {
        std::vector<std::string> args;
        const char* bounds;
    } cases[] = {
        {{}, "bounds ( 0 0 0 ) to ( 4 2 1 )"},
        // z up: the depth becomes the height, the height the depth (toward −z)
        {{"-up", "z"}, "bounds ( 0 0 -2 ) to ( 4 1 0 )"},
        {{"-rotate", "0", "90", "0"}, "bounds ( 0 0 -4 ) to ( 1 2 0 )"},
        // the largest side becomes 2, centred on the origin, standing on y = 0
        {{"-fit", "2"}, "bounds ( -1 0 -0.25 ) to ( 1 1 0.25 )"},
        {{"-fit", "2", "-scale", "3", "-translate", "0", "-1", "10"}, "bounds ( -3 -1 9.25 ) to ( 3 2 10.75 )"},
        {{"-scale", "-1"}, "bounds ( -4 -2 -1 ) to ( 0 0 0 )"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The model follows the options here, while other tests put it first, so both orders are
        // exercised.
        args.push_back("box.obj");
        const run_result r = import(args, {{"box.obj", box}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.bounds), std::string::npos) << c.bounds << "\n" << r.out.substr(0, 400);
    }
}

TEST(Import, a_complete_scene_frames_the_model_and_names_its_image)
{
    const run_result r = import({"-scene", "Ball 1.obj", "-smooth", "40"}, {{"Ball 1.obj", icosphere_obj(false)}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The image is named after the model, with the space turned into an underscore. The renderer
    // then writes the name in capitals, which is why the file is looked up as BALL_1.TGA below.
    for (const char* word : {"FILE_NAME Ball_1.TGA", "OBSERVER (", "SKY (", "LAMP (", "PARALLELOGRAM ("})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    EXPECT_EQ(count_of(r.out, "LAMP"), 2);
    const run_result picture = run_scene(r.out, {"-xres", "64", "-yres", "40"});
    ASSERT_EQ(picture.status, 0) << picture.out;
    // Stops the test if the picture is absent, since at() would throw on a missing key.
    ASSERT_EQ(picture.files.count("BALL_1.TGA"), 1u);
    // the ball fills the middle of the picture, the floor the bottom, the sky the top
    const std::string& image = picture.files.at("BALL_1.TGA");
    // Takes the 3 bytes of one pixel, past the 18-byte TGA header. The 64 has to match the -xres
    // given above: pixel (32, 20) begins at 18 + 3 * (64 * 20 + 32) = 3954.
    auto pixel = [&](int column, int row) { return image.substr(18 + 3 * (64 * row + column), 3); };
    // Compares the middle with the left edge of the same row, then with the last row of its own
    // column. Only differences are required, so no colour is fixed by the test.
    EXPECT_NE(pixel(32, 20), pixel(2, 20));
    EXPECT_NE(pixel(32, 20), pixel(32, 39));
}

TEST(Import, the_o_file_is_written_whole_and_stdout_stays_empty)
{
    const run_result r = import({"cube.obj", "-o", "cube.scn"}, {{"cube.obj", cube_obj}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.files.count("cube.scn"), 1u);
    const run_result to_stdout = import({"cube.obj"}, {{"cube.obj", cube_obj}});
    // The scene must be the same byte for byte whether it goes to a file or to standard output, so
    // nothing in it may depend on the destination.
    EXPECT_EQ(r.files.at("cube.scn"), to_stdout.out);
    EXPECT_EQ(r.files.size(), 2u);   // the model and the scene, no temporary left
}

// Every fault: status 1, one line on standard error naming the file where
// there is one, nothing on standard output, and an earlier -o file untouched.
TEST(Import, faults_are_one_line_with_nothing_written)
{
    // The count bytes 10 27 00 00, low byte first, announce 10000 triangles, which would need
    // 500000 bytes, but only 100 follow. The explicit length 4 keeps the zero bytes, at which a
    // plain C string would end.
    const std::string short_stl = std::string(80, ' ') + std::string("\x10\x27\0\0", 4) + std::string(100, '\0');
    const model_files files = {
        {"cube.obj", cube_obj},
        {"empty.obj", "# nothing\n"},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"},
        {"flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n"},
        {"short.stl", short_stl},
        {"junk.xyz", "this is no model\n"},
        {"far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"old.scn", "keep me\n"},
    };
    // Messages that end in a colon and a space leave the rest of the line open. The two placement
    // rows differ in kind: 1e30 is finite but too far away, while 1e308 + 1e308 exceeds the range
    // of a double and becomes infinite.
    const struct {
        std::vector<std::string> args;
        const char* message;   // what the line must say
    } cases[] = {
        {{"missing.obj"}, "lumivex-import: missing.obj: No such file or directory"},
        {{"."}, "lumivex-import: .: is a directory, not a model file"},
        {{"empty.obj"}, "lumivex-import: empty.obj: "},
        {{"lines.obj"}, "lumivex-import: lines.obj: the model holds no faces"},
        {{"flat.obj"}, "lumivex-import: flat.obj: every face of the model is degenerate (1 face without area)"},
        {{"short.stl"}, "lumivex-import: short.stl: "},
        {{"junk.xyz"}, "lumivex-import: junk.xyz: "},
        {{"far.obj", "-translate", "1e30", "0", "0"}, "lumivex-import: far.obj: the model lies too far from the origin"},
        {{"cube.obj", "-scale", "1e308", "-translate", "1e308", "0", "0"},
         "lumivex-import: cube.obj: placed as asked, a vertex has a coordinate that is not finite"},
        {{}, "lumivex-import: no model named"},
        {{"cube.obj", "far.obj"}, "lumivex-import: more than one model named"},
        {{"cube.obj", "-fast"}, "lumivex-import: -fast is not an option: see --help"},
        {{"cube.obj", "-fit"}, "lumivex-import: -fit needs a size"},
        {{"cube.obj", "-fit", "0"}, "lumivex-import: -fit takes a size above 0"},
        {{"cube.obj", "-fit", "2x"}, "lumivex-import: -fit takes numbers: '2x' is not one"},
        {{"cube.obj", "-up", "x"}, "lumivex-import: -up takes y or z"},
        {{"cube.obj", "-scale", "0"}, "lumivex-import: -scale takes a factor other than 0"},
        {{"cube.obj", "-translate", "1", "2"}, "lumivex-import: -translate needs three numbers"},
        {{"cube.obj", "-rotate", "1", "nan", "2"}, "lumivex-import: -rotate takes numbers: 'nan' is not one"},
        {{"cube.obj", "-smooth", "181"}, "lumivex-import: -smooth takes an angle from 0 to 180 degrees"},
        {{"cube.obj", "-smooth", "30", "-flat"}, "lumivex-import: -smooth and -flat exclude each other"},
        {{"cube.obj", "-o", "no/such/dir/x.scn"}, "lumivex-import: no/such/dir/x.scn: cannot create: "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // True when the row has no -o of its own. Such a row is pointed at old.scn, so that each
        // fault also shows whether an existing output file survives.
        const bool to_file = std::find(args.begin(), args.end(), "-o") == args.end();
        if (to_file)
            args.insert(args.begin(), {"-o", "old.scn"});
        const run_result r = import(args, files);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << "expected: " << c.message << "\ngot: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Comparing the whole map catches a changed old.scn, a new scene file and a leftover
        // temporary alike.
        EXPECT_EQ(r.files, files) << c.message;
    }
}

TEST(Import, help_and_version_answer_and_succeed)
{
    // The three spellings must behave the same, and none of them needs a model.
    for (const char* option : {"--help", "-help", "-h"}) {
        const run_result r = import({option}, {});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out.rfind("Usage: lumivex-import [options] MODEL\n", 0), 0u) << option;
        for (const char* named : {"-o FILE", "-scene", "-fit SIZE", "-up y|z", "-scale F", "-translate X Y Z",
                                  "-rotate X Y Z", "-smooth DEGREES", "-flat", "--version"})
            EXPECT_NE(r.out.find(named), std::string::npos) << named;
    }
    const run_result version = import({"--version"}, {});
    EXPECT_EQ(version.status, 0);
    // regex_match has to cover the entire output, so the version line must be the only thing
    // printed.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("lumivex-import [0-9.]+\n"))) << version.out;
}

// A real model of the library's own test set, where Debian's
// assimp-testmodels is installed.
TEST(Import, real_models_of_the_librarys_test_set_render)
{
    const std::filesystem::path root = "/usr/share/assimp/models";
    const char* models[] = {"OBJ/spider.obj", "PLY/Wuson.ply", "Collada/duck.dae", "STL/Spider_binary.stl"};
    int found = 0;
    for (const char* model : models) {
        const std::filesystem::path path = root / model;
        // A missing model is passed over, so a partial installation still tests the ones it has.
        if (!std::filesystem::exists(path))
            continue;
        ++found;
        // The model is read where it is installed, by absolute path, so no input files are handed
        // over.
        const run_result r = import({path.string(), "-scene", "-smooth", "50"}, {});
        ASSERT_EQ(r.status, 0) << model << ": " << r.err;
        const run_result picture = run_scene(r.out, {"-xres", "40", "-yres", "25"});
        EXPECT_EQ(picture.status, 0) << model << "\n" << picture.out;
    }
    // Reports the test as skipped instead of passed when no model was there to try.
    if (found == 0)
        GTEST_SKIP() << "no models of the assimp-testmodels package in " << root;
}

} // namespace
} // namespace lumivex
