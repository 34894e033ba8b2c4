// The command line, read as one table of options in two passes: before the
// scene, the options of the run itself (scene file, output path, threads,
// progress, anti-aliasing, help); after the scene, the four options that
// override its image settings, so that a scene error is still reported
// before an option error.
#pragma once

#include "image/image_file.h"
#include "scan/progress.h"
#include "scene/settings.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumivex {

// zlib level of a PNG unless -png-level says otherwise: fast, for files a
// little larger than the default level gives
constexpr int default_png_level = 1;
// more threads than this are refused (each one holds a few rows)
constexpr unsigned most_threads = 1024;

// What the command line asks of the run beyond the scene's settings.
struct command_options {
    const char* scene_path = nullptr;   // a scene file; null or "-" is standard input
    const char* output_path = nullptr;  // -o: the image's path, overriding FILE_NAME; "-": standard output
    std::optional<image_format> format; // -format: the layout of an image on standard output
    unsigned threads = 0;               // -threads; 0 leaves the run's default
    progress_style progress = progress_style::automatic;
    int png_level = default_png_level;
    bool plain_walk = false;            // -accel none: every search walks every record
    int16_t aa_grid = 1;                // -aa: samples per pixel along each axis
    int16_t aa_threshold = -1;          // -aathreshold: the adaptive form's edge threshold, or -1
    bool beyond_classic = false;        // an argument other than the four classic options
    uint32_t band = 0;                  // -band K/N: K, from 1; 0 renders the whole image
    uint32_t bands = 0;                 // N
    bool merging = false;               // -merge: the arguments that name no option are band files
    std::vector<const char*> band_paths;
    bool continued = false;             // -continue: keep the state to go on from, and go on from it
    const char* unknown_option = nullptr;   // the argument that is no option, once refused
};

enum class info_request : uint8_t { none, help, version };

// -h, --help or --version anywhere among the arguments (option values are
// skipped, so "-o --help" names a file).
info_request find_info_request(int argc, const char* const* argv);

// -o - (the last -o) among the arguments: the image goes to standard output,
// and the text that would go there to standard error.
bool image_to_standard_output(int argc, const char* const* argv);

// Before the scene: the scene file and the run's options from left to right;
// a bad or missing value of one of them is fatal at once, and so is
// -aathreshold without -aa of 2 or more.
// An argument that is no option at all (a misspelt one, a GNU long form) is
// refused here, before anything is read: the usage line goes to out and the
// fatal report names it (see option_suggestion).
void read_run_options(command_options& options, int argc, const char* const* argv, std::ostream& out);

// For an argument that is no option: "; did you mean -threads?" for one a
// letter or two away from an option, "; options take one dash: -threads" for
// the long form of one, or "" when no option is near.
std::string option_suggestion(const char* argument);

// After the scene: applies -xres, -yres, -aspect and -foclen from left to
// right; any argument that is no option prints the usage line to out and is
// fatal.
void read_command_line(global_info& g, int argc, const char* const* argv, std::ostream& out);

// The options that shape the image (-xres, -aa and the like), each name
// followed by its value, in the order given: what a band file carries.
std::vector<std::string> image_shaping_options(int argc, const char* const* argv);

// A band file's name: it ends in .lvxband, in any case.
bool is_band_file_name(const char* path);

// The usage summary of -h and --help.
void print_help(std::ostream& out, const char* program);

// Leading blanks, a sign and decimal digits, taken as a 64-bit integer that
// saturates at its limits; then its low 16 bits ("12abc" is 12, 70000 is 4464).
int16_t parse_int16(const char* text);

} // namespace lumivex
