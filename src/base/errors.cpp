/*
 * Maps an error number to a constant message that ends in its own newline, with a fallback text
 * for numbers outside the table.
 */
#include "base/errors.h"

namespace lumivex {

const char* error_message(int kind)
{
    // The null entry fills index 0, so kind 1 selects the first message without subtracting.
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
    // 22 is the table's last index and must grow with it; 0 takes the fallback, so null is never
    // returned.
    if (kind < 1 || kind > 22)
        return "programmer stupidity error\n";
    return messages[kind];
}

} // namespace lumivex
