// What every statement reader works with while the scene is read.
#pragma once

#include "scene/lexer.h"
#include "scene/record_arena.h"
#include "scene/settings.h"

#include <ostream>

namespace lumivex {

struct reader_context {
    lexer& lex;
    global_info& g;
    record_arena& arena;
    std::ostream& warnings;   // receives the obsolete-option warnings
};

} // namespace lumivex
