// STUB until the reader lands
#include "scene/block_reader.h"
#include "scene/lexer.h"
#include "scene/scene_reader.h"
#include <cstdlib>
namespace lumivex {
// The braces zero every member first, so what is not set here stays zero.
object new_ray(const global_info& g) { object r{}; r.type = RAY; r.attr = g.defaults; return r; }
// Text that starts with no number gives 0, and a tail is ignored: "12ab" gives 12.
double parse_real_prefix(const char* text) { return std::strtod(text, nullptr); }
void read_scene(global_info& g, record_arena&, std::istream&, std::ostream&) { g.line_no = -1; }
}
