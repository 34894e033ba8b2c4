/*
 * Turns a named check into the stop it throws and writes the text of fatal reports and warnings.
 * Both share one line-number prefix, which a negative line_no leaves out.
 */
#include "base/report.h"

#include <cstdio>

namespace lumivex {

fatal_stop stop_of(error name)
{
    const error_entry& entry = entry_of(name);
    return fatal_stop{entry.kind, entry.location, name};
}

void fatal_error(error name) { throw stop_of(name); }

static void print_input_line(std::ostream& out, int16_t line_no)
{
    if (line_no >= 0)
        out << "\nInput line number " << line_no << '\n';
}

void print_fatal_report(std::ostream& out, int16_t line_no, int kind, int location)
{
    print_input_line(out, line_no);
    out << "\nFatal error code " << location << ": " << error_message(kind);
}

void warning(std::ostream& out, int16_t line_no, int kind, const char* text)
{
    print_input_line(out, line_no);
    // Every kind other than 1 gets the second message.
    out << "Warning: " << (kind == 1 ? "obsolete option\n" : "programmer stupidity error\n");
    if (text != nullptr)
        out << " (" << text << ")\n";
}

} // namespace lumivex
