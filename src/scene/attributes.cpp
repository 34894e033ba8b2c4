/*
 * Matches a statement's word against a table of surface keywords and lets the matching entry read
 * its value from the lexer into a surface_info. The copy functions fill such a record beforehand,
 * so a clause overwrites just its own field.
 */
#include "scene/attributes.h"

#include "base/numeric.h"

namespace lumivex {

namespace {

struct attribute_keyword {
    const char* word;
    void (*read)(lexer& lex, surface_info& attr);
};

// Colours, FUZZ and REFLECT take fractions from 0 to 1, stored as 0 to 255: 0.5 gives 127.
const attribute_keyword attribute_keywords[] = {
    {"AMB", [](lexer& lex, surface_info& attr) { lex.read_color(attr.amb); }},
    {"DIFF", [](lexer& lex, surface_info& attr) { lex.read_color(attr.diff); }},
    {"MIRROR", [](lexer& lex, surface_info& attr) { lex.read_color(attr.mirror); }},
    {"TRANS", [](lexer& lex, surface_info& attr) { lex.read_color(attr.trans); }},
    {"DENSITY", [](lexer& lex, surface_info& attr) { lex.read_vector(attr.density); }},
    {"FUZZ", [](lexer& lex, surface_info& attr) { attr.fuzz = lex.read_component(); }},
    {"INDEX", [](lexer& lex, surface_info& attr) { attr.index = lex.read_non_negative(); }},
    // the low 16 bits of the truncated value: 32768 and more turn negative
    {"DITHER",
     [](lexer& lex, surface_info& attr) {
         // 40000.7 is cut to 40000 and stored as 40000 - 65536 = -25536.
         attr.dither = low_16_bits(truncate_extended(static_cast<extended>(lex.read_non_negative())));
     }},
    {"SREFLECT", [](lexer& lex, surface_info& attr) { attr.sreflect = lex.read_non_negative(); }},
    {"REFLECT", [](lexer& lex, surface_info& attr) { attr.reflect = lex.read_component(); }},
};

} // namespace

void copy_surface(surface_info& destination, const surface_info& source)
{
    destination = source;
}

void copy_defaults(surface_info& destination, const global_info& g)
{
    // Taken as they stand now; defaults changed later do not reach destination.
    copy_surface(destination, g.scene.defaults);
}

bool attribute_clause(lexer& lex, const char* word, surface_info& attr)
{
    for (const attribute_keyword& keyword : attribute_keywords) {
        if (same_word(word, keyword.word)) {
            keyword.read(lex, attr);
            return true;
        }
    }
    // No value has been read, so the caller can still try word elsewhere.
    return false;
}

} // namespace lumivex
