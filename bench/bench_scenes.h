// Scenes the benchmarks render.
#pragma once

#include <string>

namespace lumivex::bench {

// The bundled demo scene.
std::string demo_scene();

// The bundled showcase scene.
std::string showcase_scene();

// A grid of columns × rows spheres on a floor, two lamps, every fifth sphere a mirror.
std::string sphere_grid_scene(int columns, int rows);

// Many spheres in one list, without boxes: a grid of side × side on a floor,
// seen from above its near edge.
std::string sphere_list_scene(int side);

} // namespace lumivex::bench

namespace lumivex::bench {

// Rolling hills on an n by n grid of squares, 2·n² triangles in one bounding
// box, as lumivex-import writes a height field (corners on a grid of a
// millionth, edges their differences), seen from above at 1920 by 1080 with
// two lamps.  The same surface as scripts/make_model.py heightfield n.
std::string height_field_scene(int n);

} // namespace lumivex::bench
