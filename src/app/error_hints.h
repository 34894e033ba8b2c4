// The one line on standard error that says in words what a fatal report's
// code means and where it happened: the scene, the line and column and the
// word being read, or the file and the system's reason.
#pragma once

#include "base/errors.h"
#include "scene/lexer.h"

#include <ostream>
#include <string>

namespace lumivex {

// What is known about the place of a failure.
struct error_place {
    const char* scene_name = "standard input";  // the scene file, or standard input
    const word_position* word = nullptr;        // the word read last, while the scene is read
    const char* output_path = nullptr;          // the image's path, when there is one
    int system_error = 0;                       // errno of the failed file operation, or 0
    const char* band_file = nullptr;            // the band file at fault, when a merge reads them
    const char* band_detail = nullptr;          // what is wrong with it: a band, a version
    const char* argument = nullptr;             // the command-line argument that is no option
    std::string suggestion;                     // the option it may stand for, as a clause, or ""
};

// "PROGRAM: [SCENE:LINE:COLUMN: ]hint\n" for the check that failed, with the
// hint of its row in the table of errors.
void print_error_hint(std::ostream& err, const char* program, error name, const error_place& place);

} // namespace lumivex
