// lumivex-raw: turns an image in the renderer's raw planar layout (width,
// height, then per row its number and the red, green and blue planes) into the
// same uncompressed 24-bit TARGA file the renderer writes for a .TGA name, or
// into the renderer's PNG when the output's name ends in .png (any case).
#pragma once

#include <ostream>
#include <string>

namespace lumivex {

// Converts in_path to out_path, a few rows in memory at a time. The image is
// written beside out_path under a temporary name and renamed into place only
// when the whole input checked out; on any fault the temporary is removed, an
// existing out_path is left as it was, a one-line report goes to err and the
// result is 1. The result is 0 on success.
int convert_raw_to_targa(const std::string& in_path, const std::string& out_path, std::ostream& err);

// The whole program: "lumivex-raw IN OUT.tga|OUT.png". A wrong number of arguments
// prints the usage line and gives 2; otherwise the conversion's result.
int run_lumivex_raw(int argc, const char* const* argv, std::ostream& err);

} // namespace lumivex
