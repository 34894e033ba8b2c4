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
