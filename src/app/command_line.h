// The command line, read as one table of options in two passes: before the
// scene, the options of the run itself (scene file, output path, threads,
// progress, anti-aliasing, help); after the scene, the four options that
// override its image settings, so that a scene error is still reported
// before an option error.
#pragma once

#include "scan/progress.h"
#include "scene/settings.h"

#include <cstdint>
#include <ostream>

namespace lumivex {

// zlib level of a PNG unless -png-level says otherwise: fast, for files a
// little larger than the default level gives
constexpr int default_png_level = 1;
// more threads than this are refused (each one holds a few rows)
constexpr unsigned most_threads = 1024;

// What the command line asks of the run beyond the scene's settings.
struct command_options {
    const char* scene_path = nullptr;   // a scene file; null or "-" is standard input
    const char* output_path = nullptr;  // -o: the image's path, overriding FILE_NAME
    unsigned threads = 0;               // -threads; 0 leaves the run's default
    progress_style progress = progress_style::automatic;
    int png_level = default_png_level;
    bool plain_walk = false;            // -accel none: every search walks every record
    int16_t aa_grid = 1;                // -aa: samples per pixel along each axis
    int16_t aa_threshold = -1;          // -aathreshold: the adaptive form's edge threshold, or -1
    bool beyond_classic = false;        // an argument other than the four classic options
};

// Where the options of the run fail; the four classic options use 3 to 9.
namespace option_location {
constexpr int16_t output_missing = 10;    // -o without a path
constexpr int16_t output_format = 11;     // -o with an extension other than .png, .tga, .raw
constexpr int16_t threads_missing = 12;
constexpr int16_t threads_value = 13;     // not a whole number from 1 to most_threads
constexpr int16_t progress_missing = 14;
constexpr int16_t progress_value = 15;    // not classic, bar or none
constexpr int16_t png_level_missing = 16;
constexpr int16_t png_level_value = 17;   // not a whole number from 0 to 9
constexpr int16_t second_scene = 18;      // two scene files named
constexpr int16_t accel_missing = 19;
constexpr int16_t accel_value = 20;       // not none or hierarchy
constexpr int16_t aa_missing = 21;
constexpr int16_t aa_value = 22;          // not a whole number from 1 to 16
constexpr int16_t aa_threshold_missing = 23;
constexpr int16_t aa_threshold_value = 24;   // not a whole number from 0 to 255
constexpr int16_t aa_threshold_alone = 25;   // a threshold without -aa of 2 or more
constexpr int16_t scene_file = 202;       // the scene file cannot be opened
} // namespace option_location

enum class info_request : uint8_t { none, help, version };

// -h, --help or --version anywhere among the arguments (option values are
// skipped, so "-o --help" names a file).
info_request find_info_request(int argc, const char* const* argv);

// Before the scene: the scene file and the run's options from left to right;
// a bad or missing value of one of them is fatal at once, and so is
// -aathreshold without -aa of 2 or more.
void read_run_options(command_options& options, int argc, const char* const* argv);

// After the scene: applies -xres, -yres, -aspect and -foclen from left to
// right; any argument that is no option prints the usage line to out and is
// fatal.
void read_command_line(global_info& g, int argc, const char* const* argv, std::ostream& out);

// The usage summary of -h and --help.
void print_help(std::ostream& out, const char* program);

// Leading blanks, a sign and decimal digits, taken as a 64-bit integer that
// saturates at its limits; then its low 16 bits ("12abc" is 12, 70000 is 4464).
int16_t parse_int16(const char* text);

} // namespace lumivex
