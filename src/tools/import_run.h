// lumivex-import: a model file of any format the Open Asset Import Library
// reads, turned into scene text for lumivex.
#pragma once

#include <ostream>

namespace lumivex {

// The whole program: reads the model that argv names, places it, gives its
// corners their normals and writes the scene to the -o file (written under a
// temporary name and renamed into place) or to out.  Any fault is one line on
// err and status 1, with nothing written; 0 after writing the scene.
int run_lumivex_import(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace lumivex
