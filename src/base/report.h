// Fatal reports and warnings.
//
// A failed check calls fatal_error, which never returns: it ends the run by
// throwing fatal_stop, the one exception type of the program.  Only the run
// entry (run.cpp) catches it; it flushes and closes what the run opened,
// prints the report and turns it into exit status 1.
//
// Each check has its row in the table of errors (errors.h).
#pragma once

#include "base/errors.h"

#include <cstdint>
#include <ostream>

namespace lumivex {

// The kind and the location of the check that failed, and its name.
struct fatal_stop {
    int16_t kind;
    int16_t location;
    error name{};
};

// The stop of the named check, as fatal_error throws it.
fatal_stop stop_of(error name);

[[noreturn]] void fatal_error(error name);

// "\nInput line number %d\n" while the scene is read (line_no ≥ 0), then
// "\nFatal error code %d: " with the location and the kind's message.
void print_fatal_report(std::ostream& out, int16_t line_no, int kind, int location);

// The obsolete-option warning; text, when given, stands on its own line.
void warning(std::ostream& out, int16_t line_no, int kind, const char* text);

} // namespace lumivex
