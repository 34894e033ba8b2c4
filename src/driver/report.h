// Fatal reports and warnings.
//
// A failed check calls fatal_error, which never returns: it ends the run by
// throwing fatal_stop, the one exception type of the program.  Only the run
// entry (run.cpp) catches it; it flushes and closes what the run opened,
// prints the report and turns it into exit status 1.
#pragma once

#include <cstdint>
#include <ostream>

namespace lumivex {

// Error kinds; each selects the message of the report.
enum error_kind : int16_t {
    illegal_parameter = 1,
    too_few_parameters = 2,
    illegal_object_type = 3,
    malloc_failure = 4,
    syntax_error = 5,
    programmer_confusion = 6,
    file_error = 7,
    pattern_not_found = 8,
    pattern_already_defined = 9,
    no_observer_defined = 10,
    undefined_parameter = 11,
    non_homogenious_object = 12,
    index_of_refraction_zero = 13,
    illegal_color_value = 14,
    parameter_negative = 15,
    pattern_multiplier_zero = 16,
    undefined_name = 17,
    left_paren_expected = 18,
    right_paren_expected = 19,
    illegal_vector_structure = 20,
    illegal_color_triple = 21,
    illegal_command_line_option = 22,
};

struct fatal_stop {
    int16_t kind;
    int16_t location;
};

[[noreturn]] void fatal_error(int kind, int location);

// The message of a kind, newline included.
const char* error_message(int kind);

// "\nInput line number %d\n" while the scene is read (line_no ≥ 0), then
// "\nFatal error code %d: " with the location and the kind's message.
void print_fatal_report(std::ostream& out, int16_t line_no, int kind, int location);

// The obsolete-option warning; text, when given, stands on its own line.
void warning(std::ostream& out, int16_t line_no, int kind, const char* text);

} // namespace lumivex
