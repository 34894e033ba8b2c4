// The statements that change global state instead of adding an object to a
// block: lamps, the observer, the sky, the defaults and the image settings,
// the focal length, the output file name and two obsolete statements.
//
// Each reader runs right after its keyword and returns true once the
// statement is read; only read_lamp can return false (a lamp without
// POS, RADIUS or DIST), which its dispatcher reports.
#pragma once

#include "scene/reader_context.h"

namespace lumivex {

bool read_lamp(reader_context& ctx);
bool read_observer(reader_context& ctx);
bool read_sky(reader_context& ctx);
bool read_default(reader_context& ctx);
bool read_foc_length(reader_context& ctx);
bool read_file_name(reader_context& ctx);
bool read_first_scan(reader_context& ctx);
bool read_last_scan(reader_context& ctx);

} // namespace lumivex
