/*
 * Runs one parse: sets up the lexer, optionally fed by words prepared on other threads, and hands
 * it to read_block, whose result becomes the world.
 */
#include "scene/scene_reader.h"

#include "base/report.h"
#include "scene/block_reader.h"
#include "scene/lexer.h"
#include "scene/reader_context.h"
#include "scene/words_ahead.h"

#include <optional>

namespace lumivex {

void read_scene(global_info& g, record_arena& arena, std::istream& in, std::ostream& out, word_position* where,
                job_runner* ahead)
{
    g.line_no = 1;
    // Declared before lex so that it is destroyed after it: lex may still refer to these words.
    std::optional<words_ahead> words;
    lexer lex(in, g.line_no, where);
    // Without worker threads or a stream buffer, lex reads from in itself.
    if (ahead != nullptr && ahead->size() > 0 && in.rdbuf() != nullptr) {
        words.emplace(*in.rdbuf(), *ahead);
        lex.read_ahead_from(*words);
    }
    reader_context ctx{lex, g, arena, out};
    g.scene.world = read_block(ctx);
    // reported while line_no still holds the line reached
    if (g.scene.world == nullptr)
        fatal_error(error::no_object);
    g.line_no = -1;
}

} // namespace lumivex
