// The four command-line options that override the scene's image settings.
#pragma once

#include "driver/settings.h"

#include <cstdint>
#include <ostream>

namespace lumivex {

// Applies -xres, -yres, -aspect and -foclen from left to right, and
// -accel none (every search walks every record); anything else prints the
// usage line to out and is fatal.
void read_command_line(global_info& g, int argc, const char* const* argv, std::ostream& out);

// Leading blanks, a sign and decimal digits, taken as a 64-bit integer that
// saturates at its limits; then its low 16 bits ("12abc" is 12, 70000 is 4464).
int16_t parse_int16(const char* text);

} // namespace lumivex
