/*
 * Makes the scene texts the benchmarks render: two are read from the source tree's scenes folder,
 * the others are written out from a size. The sphere scenes share one writer for lamps and floor
 * and one for the spheres, and differ in camera, lamp reach and colour rule. The height field is
 * worked out in whole millionths from its corners to the printed digits, so that neighbouring
 * triangles meet at the very same numbers. No state is kept between calls.
 */
#include "bench_scenes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace lumivex::bench {

namespace {

std::string bundled_scene(const std::string& name)
{
    // Binary mode keeps the bytes as they are on disk; a file that cannot be opened gives an empty
    // string.
    std::ifstream in(std::string(LUMIVEX_SOURCE_DIR) + "/scenes/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string demo_scene() { return bundled_scene("demo.scn"); }

std::string showcase_scene() { return bundled_scene("showcase.scn"); }

namespace {

// The two lamps of a sphere scene, reaching near and far.
void write_lamps(std::ostringstream& s, int near_dist, int far_dist, int near_height, int far_height)
{
    // The floor is a sphere of radius 1000 centred 1000 below the origin, so its top lies at y =
    // 0.
    s << "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.8 0.85 1 ) )\n"
         "LAMP ( POS ( 10 " << far_height << " -10 ) RADIUS 1 DIST " << far_dist << " )\n"
         "LAMP ( POS ( -12 " << near_height << " -4 ) RADIUS 1 DIST " << near_dist << " AMB ( 0.5 0.5 0.6 ) )\n"
         "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.7 0.7 0.6 ) )\n";
}

// columns x rows spheres of radius 0.6, 1.5 apart, in one list; every fifth
// is a mirror, the others take the colour diffuse gives for their place.
template <typename Diffuse>
void write_spheres(std::ostringstream& s, int columns, int rows, Diffuse diffuse)
{
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            // Integer halving centres the columns near x = 0: ten of them run from -7.5 to 6. Rows
            // start at z = 0 and lead away from the camera.
            s << "SPHERE ( POS ( " << (i - columns / 2) * 1.5 << " 0.6 " << j * 1.5 << " ) RADIUS 0.6";
            // Mirrors lie on the diagonals where i + j is a multiple of 5; diffuse is not called
            // for them.
            if ((i + j) % 5 == 0) {
                s << " MIRROR ( 0.8 0.8 0.8 ) DIFF ( 0.1 0.1 0.1 )";
            } else {
                const auto [red, blue] = diffuse(i, j);
                s << " DIFF ( " << red << " 0.5 " << blue << " ) REFLECT 0.5";
            }
            s << " )\n";
        }
}

} // namespace

std::string sphere_grid_scene(int columns, int rows)
{
    std::ostringstream s;
    // The minus sign is in the text itself, so the number after it must not be negative: ten
    // columns put the eye at z = -16.
    s << "DEFAULT ( X_RES 640 Y_RES 400 )\nFILE_NAME grid.tga\n"
         "OBSERVER ( POS ( 0 8 -" << (columns + 6) << " ) LOOKAT ( 0 0 " << rows / 2 << " ) )\n";
    write_lamps(s, 12, 25, 10, 20);
    // colours stay within 0 … 1 however large the grid
    write_spheres(s, columns, rows, [](int i, int j) {
        // Red is capped from column 12 on (0.2 + 0.84 is above 1) and blue is held at 0 beyond row
        // 15.
        return std::pair{std::min(0.2 + 0.07 * i, 1.0), std::max(0.9 - 0.06 * j, 0.0)};
    });
    return s.str();
}

std::string sphere_list_scene(int side)
{
    std::ostringstream s;
    s << "DEFAULT ( X_RES 640 Y_RES 400 )\nFILE_NAME list.tga\n"
         "OBSERVER ( POS ( 0 " << side / 2 << " -" << side / 2 << " ) LOOKAT ( 0 0 " << side / 2 << " ) )\n";
    write_lamps(s, 22, 45, 20, 40);
    write_spheres(s, side, side, [](int i, int j) {
        // The colours repeat every ten places, red from 0.2 to 0.83 and blue from 0.9 down to
        // 0.36, so no clamping is needed.
        return std::pair{0.2 + 0.07 * (i % 10), 0.9 - 0.06 * (j % 10)};
    });
    return s.str();
}

} // namespace lumivex::bench

namespace lumivex::bench {

namespace {

// The height of the hills at (x, z), both in −1 … 1, in millionths.
long long height_at(double x, double z)
{
    const double y = 0.08 * std::sin(7 * x) * std::cos(5 * z) + 0.05 * std::sin(13 * (x + z));
    return std::llround(y * 1e6);
}

// A value in millionths as the importer writes it.
void put_millionths(std::string& s, long long q)
{
    char text[32];
    // Division truncates towards zero, so -250000 gives whole 0 and part 250000 and the sign is
    // lost; the format below puts it back, giving -0.25. For -1250000 the whole part -1 carries
    // the sign itself.
    const long long whole = q / 1000000, part = std::llabs(q % 1000000);
    if (part == 0)
        std::snprintf(text, sizeof text, "%lld", whole);
    else {
        std::snprintf(text, sizeof text, "%s%lld.%06lld", q < 0 && whole == 0 ? "-" : "", whole, part);
        std::size_t end = std::strlen(text);
        // Stops before the decimal point, because part is not zero and so has a digit other than
        // 0.
        while (text[end - 1] == '0')
            text[--end] = '\0';
    }
    s += text;
}

void put_triple(std::string& s, long long x, long long y, long long z)
{
    s += "( ";
    put_millionths(s, x);
    s += ' ';
    put_millionths(s, y);
    s += ' ';
    put_millionths(s, z);
    s += " )";
}

} // namespace

std::string height_field_scene(int n)
{
    std::string s = "DEFAULT ( X_RES 1920 Y_RES 1080 ASPECT 0.4821 AMB ( 0.15 0.15 0.15 ) )\nFOC_LENGTH 70\n"
                    "FILE_NAME hills.tga\n"
                    "OBSERVER ( POS ( 1.4 1.3 2.6 ) LOOKAT ( 0 0 0 ) )\n"
                    "SKY ( ZENITH ( 0.15 0.3 0.75 ) HORIZ ( 0.8 0.87 1 ) )\n"
                    "LAMP ( POS ( -3 6 4 ) RADIUS 0.1 DIST 7 )\n"
                    "LAMP ( POS ( 5 1.5 2.5 ) RADIUS 0.1 DIST 4 AMB ( 0.35 0.35 0.4 ) )\n"
                    "DEFAULT ( DIFF ( 0.6 0.6 0.6 ) TRANS ( 0 0 0 ) INDEX 1 REFLECT 0 SREFLECT 10 )\nBEGIN_BBOX\n";
    // Room for about 110 characters a triangle; a low estimate costs only a reallocation.
    s.reserve(s.size() + static_cast<std::size_t>(n) * n * 2 * 110);
    auto corner = [n](int i, int j) {
        // The height is taken at the rounded x and z, and a corner depends on i and j alone, so
        // all squares that share it get identical numbers.
        const long long x = std::llround((-1.0 + 2.0 * i / n) * 1e6), z = std::llround((-1.0 + 2.0 * j / n) * 1e6);
        return std::array<long long, 3>{x, height_at(x / 1e6, z / 1e6), z};
    };
    auto face = [&s](const std::array<long long, 3>& a, const std::array<long long, 3>& b,
                     const std::array<long long, 3>& c) {
        // Edges are subtracted as integers, so POS plus V1 or V2 gives exactly the other corner,
        // with no rounding of its own.
        s += "TRIANGLE ( POS ";
        put_triple(s, a[0], a[1], a[2]);
        s += " V1 ";
        put_triple(s, b[0] - a[0], b[1] - a[1], b[2] - a[2]);
        s += " V2 ";
        put_triple(s, c[0] - a[0], c[1] - a[1], c[2] - a[2]);
        s += " )\n";
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Both triangles share the diagonal from p to r and run the same way round, so V1 × V2
            // points up the y axis in each.
            const auto p = corner(i, j), q = corner(i, j + 1), r = corner(i + 1, j + 1), t = corner(i + 1, j);
            face(p, q, r);
            face(p, r, t);
        }
    return s + "END_BBOX\n";
}

} // namespace lumivex::bench
