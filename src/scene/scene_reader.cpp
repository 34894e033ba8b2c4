#include "scene/scene_reader.h"

#include "base/report.h"
#include "scene/block_reader.h"
#include "scene/lexer.h"
#include "scene/reader_context.h"

namespace lumivex {

void read_scene(global_info& g, record_arena& arena, std::istream& in, std::ostream& out, word_position* where)
{
    g.line_no = 1;
    lexer lex(in, g.line_no, where);
    reader_context ctx{lex, g, arena, out};
    g.scene.world = read_block(ctx);
    // reported while line_no still holds the line reached
    if (g.scene.world == nullptr)
        fatal_error(error::no_object);
    g.line_no = -1;
}

} // namespace lumivex
