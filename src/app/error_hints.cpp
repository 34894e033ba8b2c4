/*
 * Builds one line of text from a hint template and the facts in error_place. print_error_hint lays
 * down the program name and, when a word is known, its position; expand then walks the template
 * and fills in each place holder, with a general phrase where the pointer behind it is null.
 */
#include "app/error_hints.h"

#include "base/errors.h"

#include <cstring>
#include <string>

namespace lumivex {

namespace {

std::string quoted_word(const error_place& place)
{
    if (place.word == nullptr)
        return "the word";
    if (place.word->text[0] == '\0')
        return "the end of the input";
    return std::string("'") + place.word->text + "'";
}

std::string system_reason(int error_number)
{
    return error_number != 0 ? std::strerror(error_number) : "the system gave no reason (a full disk, say)";
}

// The hint with its place holders filled in.
std::string expand(const char* text, const error_place& place)
{
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        // A % that ends the text has no letter after it and is copied as it is; without this test
        // the switch would step onto the terminator and the loop would run on past it.
        if (*c != '%' || c[1] == '\0') {
            line += *c;
            continue;
        }
        switch (*++c) {
        case 'w': line += quoted_word(place); break;
        case 'o': line += place.output_path != nullptr ? place.output_path : "the image"; break;
        case 's': line += place.scene_name; break;
        case 'e': line += system_reason(place.system_error); break;
        case 'b': line += place.band_file != nullptr ? place.band_file : "a band file"; break;
        case 'n': line += place.band_detail != nullptr ? place.band_detail : "?"; break;
        case 'a': line += place.argument != nullptr ? place.argument : "an argument"; break;
        case 'g': line += place.suggestion; break;
        // A letter without a meaning stands for itself, so %% gives a single %.
        default: line += *c; break;
        }
    }
    return line;
}

} // namespace

void print_error_hint(std::ostream& err, const char* program, error name, const error_place& place)
{
    std::string line = std::string(program) + ": ";
    // a failure while the scene is read is placed at the word read last
    if (place.word != nullptr)
        line += std::string(place.scene_name) + ":" + std::to_string(place.word->line) + ":" +
                std::to_string(place.word->column) + ": ";
    line += expand(entry_of(name).hint, place);
    err << line << '\n';
}

} // namespace lumivex
