// Fatal reports and warnings.
//
// A failed check calls fatal_error, which never returns: it ends the run by
// throwing fatal_stop, the one exception type of the program.  Only the run
// entry (run.cpp) catches it; it flushes and closes what the run opened,
// prints the report and turns it into exit status 1.
//
// Error locations: every check has its own number, grouped by the part of
// the program that raises it; a new check takes the next free number of its
// group.
//
//   locations    raised by                                    next free
//   1            observer basis: no OBSERVER                  -
//   3 to 9       the four classic options (8, 9 stand twice)  -
//   10 to 25     the other options                            26
//   101 to 106   extent operations                            107
//   201          parse entry                                  -
//   202          the scene file named on the command line     203
//   205 to 207   block reader                                 208
//   209 to 231   scene and object statements                  213 (a gap)
//   232 to 243   statement dispatch                           244
//   301 to 312   intersect operations                         313
//   401          point along a ray                            402
//   501 to 503   normal operations                            504
//   601 to 613   renderer, the camera at 609 to 612           614
//   700 to 704   surface coordinates                          705
//   801 to 803   set-up passes and record allocation          -
//   804, 805     output file                                  -
//   806          the bound on the scene's records             -
//   807          a PNG image without pixels                   808
//   901 to 903   prepare operations                           904
//   1001 to 1007 pattern evaluation                           1008
//   1101 to 1110 pattern definitions and references           1111
//   1203 to 1206 instances                                    1207
//   1301, 1302   offset operations                            1303
//   1401 to 1404 scale operations                            1405
//   1501 to 1507 lexical reader (1507: the input unreadable)  1508
//   9998         an exception no check foresaw                -
//   9999         an operation a kind does not support         -
//
// A number written at more than one place has a name below.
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

// Locations that more than one check shares.
constexpr int16_t unsupported_operation_location = 9999;   // the trap entries of the operation tables
// 802 names two checks: contents under a record that is not a box, and no
// memory for a pattern record.
constexpr int16_t contents_outside_box_location = 802;
constexpr int16_t pattern_allocation_location = 802;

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
