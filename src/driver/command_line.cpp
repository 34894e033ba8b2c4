/*
 * Walks the arguments once and writes each setting straight into the global_info, so a later
 * repeat of an option replaces the earlier value. The first bad argument ends the run through
 * fatal_error, with the settings before it already stored.
 */
#include "driver/command_line.h"

#include "driver/report.h"
#include "geometry/numeric.h"
#include "scene/lexer.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace lumivex {

// Text without digits gives 0. 40000 wraps to -25536 and a number cut off at the upper limit gives
// -1, so both fail the options' checks for a positive value.
int16_t parse_int16(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // accumulate toward the sign, stopping at the 64-bit limit
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        const int digit = *text - '0';
        // The limit is tested before multiplying, because signed overflow is undefined.
        if (negative)
            value = value < (lowest + digit) / 10 ? lowest : value * 10 - digit;
        else
            value = value > (highest - digit) / 10 ? highest : value * 10 + digit;
    }
    return low_16_bits(value);
}

namespace {

// The value after an option, or the option's "too few parameters".
const char* option_value(int argc, const char* const* argv, int& i, int missing_location)
{
    if (i + 1 >= argc)
        fatal_error(too_few_parameters, missing_location);
    // Moving i makes the caller's loop skip the value, even one that looks like an option: in
    // "-xres -yres" the second word is read as 0 and fails at location 4.
    return argv[++i];
}

} // namespace

void read_command_line(global_info& g, int argc, const char* const* argv, std::ostream& out)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // each value is stored first and checked afterwards
        if (std::strcmp(arg, "-xres") == 0) {
            g.x_res = parse_int16(option_value(argc, argv, i, 3));
            if (g.x_res < 1)
                fatal_error(parameter_negative, 4);
        } else if (std::strcmp(arg, "-yres") == 0) {
            g.y_res = parse_int16(option_value(argc, argv, i, 5));
            if (g.y_res < 1)
                fatal_error(parameter_negative, 6);
        } else if (std::strcmp(arg, "-aspect") == 0) {
            g.aspect = parse_real_prefix(option_value(argc, argv, i, 7));
            // The negated comparison also rejects a NaN.
            if (!(g.aspect > 0.0))
                fatal_error(parameter_negative, 8);
        } else if (std::strcmp(arg, "-foclen") == 0) {
            // read as an integer: 35.9 gives 35.0
            g.foc_length = parse_int16(option_value(argc, argv, i, 9));
            if (!(g.foc_length > 0.0))
                fatal_error(parameter_negative, 8);
        } else if (std::strcmp(arg, "-accel") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "none") == 0) {
            // every search walks every record, without the hierarchy
            g.plain_walk = true;
            ++i;
        } else {
            const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "lumivex";
            out << "Usage: " << program << " [-xres n] [-yres n] [-aspect n] [-foclen n]\n\n";
            fatal_error(illegal_command_line_option, 9);
        }
    }
}

} // namespace lumivex
