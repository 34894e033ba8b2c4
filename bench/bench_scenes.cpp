#include "bench_scenes.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace lumivex::bench {

namespace {

std::string bundled_scene(const std::string& name)
{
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
            s << "SPHERE ( POS ( " << (i - columns / 2) * 1.5 << " 0.6 " << j * 1.5 << " ) RADIUS 0.6";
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
    s << "DEFAULT ( X_RES 640 Y_RES 400 )\nFILE_NAME grid.tga\n"
         "OBSERVER ( POS ( 0 8 -" << (columns + 6) << " ) LOOKAT ( 0 0 " << rows / 2 << " ) )\n";
    write_lamps(s, 12, 25, 10, 20);
    // colours stay within 0 … 1 however large the grid
    write_spheres(s, columns, rows, [](int i, int j) {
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
        return std::pair{0.2 + 0.07 * (i % 10), 0.9 - 0.06 * (j % 10)};
    });
    return s.str();
}

} // namespace lumivex::bench
