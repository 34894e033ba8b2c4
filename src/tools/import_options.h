// The command line of lumivex-import.
#pragma once

#include "tools/import_placement.h"

#include <optional>
#include <ostream>
#include <string>

namespace lumivex {

enum class normals_choice {
    from_file,   // the model's own normals where it has them, else plain triangles
    computed,    // -smooth DEGREES
    none,        // -flat
};

struct import_options {
    std::string model;
    std::optional<std::string> output;   // -o FILE; standard output without it
    bool complete_scene = false;         // -scene
    placement where;
    normals_choice normals = normals_choice::from_file;
    double smooth_degrees = 0.0;
    bool help = false;                   // -help, --help, -h
    bool version = false;                // --version
};

// The options of argv[1 ...]; throws import_error with a one-line message
// for a missing or bad value, an unknown option, or no model or two.
import_options parse_import_options(int argc, const char* const* argv);

void print_import_help(std::ostream& out);

} // namespace lumivex
