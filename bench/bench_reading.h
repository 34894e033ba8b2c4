// The reading of a scene's text as a benchmark's step: the world and its
// records made and let go, as a run makes them before it renders.
#pragma once

#include "scene/record_arena.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace lumivex::bench {

inline void read_whole_scene(const std::string& text)
{
    global_info g;
    set_defaults(g);
    record_arena arena;
    std::istringstream in(text);
    std::ostringstream warnings;
    read_scene(g, arena, in, warnings);
    benchmark::DoNotOptimize(g.scene.world);
}

} // namespace lumivex::bench
