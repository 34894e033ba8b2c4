#include "base/report.h"

#include <cstdio>

namespace lumivex {

void fatal_error(int kind, int location)
{
    throw fatal_stop{static_cast<int16_t>(kind), static_cast<int16_t>(location)};
}

const char* error_message(int kind)
{
    static const char* const messages[] = {
        nullptr,
        "illegal parameter\n",
        "too few parameters\n",
        "illegal object type\n",
        "malloc failure\n",
        "syntax error\n",
        "programmer confusion error\n",
        "file error\n",
        "pattern not found\n",
        "pattern already defined\n",
        "no observer defined\n",
        "undefined parameter\n",
        "world contains non-homogenious object\n",
        "an index of refraction is 0\n",
        "illegal color_info value\n",
        "parameter should be >= 0\n",
        "a pattern multiplier is 0\n",
        "undefined name\n",
        "left paren expected\n",
        "right paren expected\n",
        "illegal vector structure\n",
        "illegal color triple\n",
        "illegal command line option\n",
    };
    if (kind < 1 || kind > 22)
        return "programmer stupidity error\n";
    return messages[kind];
}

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
    out << "Warning: " << (kind == 1 ? "obsolete option\n" : "programmer stupidity error\n");
    if (text != nullptr)
        out << " (" << text << ")\n";
}

} // namespace lumivex
