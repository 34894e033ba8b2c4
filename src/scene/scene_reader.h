// The parse entry: reads the whole scene description into the global record.
#pragma once

#include "base/job_runner.h"
#include "scene/lexer.h"
#include "scene/record_arena.h"
#include "scene/settings.h"

#include <istream>
#include <ostream>

namespace lumivex {

// Sets line_no to 1, reads the top-level block into world, and sets line_no
// to -1.  A top level without any object is fatal (201).  Warnings go to out;
// where, when given, follows the word read last.  With ahead, in is a regular
// file, which is read ahead of the statements and turned into words on the
// runner's threads; the words and every outcome are those of reading it in turn.
void read_scene(global_info& g, record_arena& arena, std::istream& in, std::ostream& out,
                word_position* where = nullptr, job_runner* ahead = nullptr);

} // namespace lumivex
