// Surface attribute clauses: the ten keywords that set a surface_info inside
// a statement, and the copies every statement starts from.
#pragma once

#include "geometry/object.h"
#include "scene/lexer.h"
#include "scene/settings.h"

namespace lumivex {

void copy_surface(surface_info& destination, const surface_info& source);

// destination ← the current defaults.
void copy_defaults(surface_info& destination, const global_info& g);

// If word is an attribute keyword, reads its value into attr and returns true;
// any other word is left to the statement and gives false.
bool attribute_clause(lexer& lex, const char* word, surface_info& attr);

} // namespace lumivex
