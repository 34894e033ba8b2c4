#include "bench_scenes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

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

std::string sphere_grid_scene(int columns, int rows)
{
    std::ostringstream s;
    s << "DEFAULT ( X_RES 640 Y_RES 400 )\nFILE_NAME grid.tga\n"
         "OBSERVER ( POS ( 0 8 -" << (columns + 6) << " ) LOOKAT ( 0 0 " << rows / 2 << " ) )\n"
         "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.8 0.85 1 ) )\n"
         "LAMP ( POS ( 10 20 -10 ) RADIUS 1 DIST 25 )\n"
         "LAMP ( POS ( -12 10 -4 ) RADIUS 1 DIST 12 AMB ( 0.5 0.5 0.6 ) )\n"
         "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.7 0.7 0.6 ) )\n";
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            s << "SPHERE ( POS ( " << (i - columns / 2) * 1.5 << " 0.6 " << j * 1.5 << " ) RADIUS 0.6";
            if ((i + j) % 5 == 0)
                s << " MIRROR ( 0.8 0.8 0.8 ) DIFF ( 0.1 0.1 0.1 )";
            else
                // colours stay within 0 … 1 however large the grid
                s << " DIFF ( " << std::min(0.2 + 0.07 * i, 1.0) << " 0.5 " << std::max(0.9 - 0.06 * j, 0.0)
                  << " ) REFLECT 0.5";
            s << " )\n";
        }
    return s.str();
}

std::string sphere_list_scene(int side)
{
    std::ostringstream s;
    s << "DEFAULT ( X_RES 640 Y_RES 400 )\nFILE_NAME list.tga\n"
         "OBSERVER ( POS ( 0 " << side / 2 << " -" << side / 2 << " ) LOOKAT ( 0 0 " << side / 2 << " ) )\n"
         "SKY ( ZENITH ( 0.2 0.3 0.8 ) HORIZ ( 0.8 0.85 1 ) )\n"
         "LAMP ( POS ( 10 40 -10 ) RADIUS 1 DIST 45 )\n"
         "LAMP ( POS ( -12 20 -4 ) RADIUS 1 DIST 22 AMB ( 0.5 0.5 0.6 ) )\n"
         "SPHERE ( POS ( 0 -1000 0 ) RADIUS 1000 DIFF ( 0.7 0.7 0.6 ) )\n";
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            s << "SPHERE ( POS ( " << (i - side / 2) * 1.5 << " 0.6 " << j * 1.5 << " ) RADIUS 0.6";
            if ((i + j) % 5 == 0)
                s << " MIRROR ( 0.8 0.8 0.8 ) DIFF ( 0.1 0.1 0.1 )";
            else
                s << " DIFF ( " << 0.2 + 0.07 * (i % 10) << " 0.5 " << 0.9 - 0.06 * (j % 10) << " ) REFLECT 0.5";
            s << " )\n";
        }
    return s.str();
}

} // namespace lumivex::bench
