#include "scene/block_reader.h"

#include "base/report.h"
#include "scene/attributes.h"
#include "scene/instances.h"
#include "scene/lexer.h"
#include "scene/patterns.h"
#include "scene/primitives.h"
#include "scene/records.h"
#include "scene/scene_statements.h"

#include <vector>

namespace lumivex {

namespace {

// A scene statement's reader and the location at which its dispatcher
// reports a failed read.  Readers that cannot fail carry location 0.
struct scene_keyword {
    const char* word;
    bool (*read)(reader_context& ctx);
    int16_t failure_location;
};

const scene_keyword scene_keywords[] = {
    {"SKY", read_sky, 238},
    {"FOC_LENGTH", read_foc_length, 239},
    {"DEFAULT", read_default, 240},
    {"FILE_NAME", read_file_name, 0},
    {"LAMP", read_lamp, 241},
    {"OBSERVER", read_observer, 242},
    {"PATTERN", read_pattern, 243},
    {"FIRST_SCAN", read_first_scan, 0},
    {"LAST_SCAN", read_last_scan, 0},
};

struct object_keyword {
    const char* word;
    object* (*read)(reader_context& ctx);
    int16_t failure_location;
};

const object_keyword object_keywords[] = {
    {"SPHERE", read_sphere, 232},
    {"PARALLELOGRAM", read_parallelogram, 233},
    {"TRIANGLE", read_triangle, 234},
    {"RING", read_ring, 235},
    {"QUADRATIC", read_quadratic, 236},
    {"INSTANCE_OF", read_instance_of, 237},
};

// One open block.  A nested block knows where its list goes when it ends:
// into the pending BBOX record's contents, or into the instance library.
struct block_state {
    surface_info attributes;   // the defaults as the block began; its BBOXes take them
    const char* block_name;    // set by NAME and kept for every later BEGIN_BBOX
    object* head;
    object* box;               // the BBOX record this block fills, or null
    bool library;              // a BEGIN_INSTANCES block
};

// Innermost block last.  Blocks nest as deep as the input says, so they are
// kept here rather than on the call stack.
using block_stack = std::vector<block_state>;

block_state open_block(const global_info& g, object* box, bool library)
{
    block_state block{};
    copy_defaults(block.attributes, g);
    block.box = box;
    block.library = library;
    return block;
}

void push_front(object*& head, object* record)
{
    record->next = head;
    head = record;
}

// Either END_ word closes either kind of block, but never an empty one.
bool close_block(const block_state& block, int16_t empty_location)
{
    if (block.head == nullptr)
        fatal_error(syntax_error, empty_location);
    return true;
}

bool begin_instances(reader_context& ctx, block_stack& blocks)
{
    blocks.push_back(open_block(ctx.g, nullptr, true));
    return false;
}

bool end_instances(reader_context&, block_stack& blocks)
{
    return close_block(blocks.back(), 205);
}

bool end_bbox(reader_context&, block_stack& blocks)
{
    return close_block(blocks.back(), 206);
}

// The box record is made before its contents are read; the extent pass gives
// it its corners later.
bool begin_bbox(reader_context& ctx, block_stack& blocks)
{
    const block_state& block = blocks.back();
    object_values values;
    values.attr = block.attributes;
    values.name = block.block_name;
    object* box = make_object(ctx.arena, BBOX, values);
    blocks.push_back(open_block(ctx.g, box, false));
    return false;
}

bool block_name(reader_context& ctx, block_stack& blocks)
{
    blocks.back().block_name = ctx.lex.read_name(ctx.arena);
    return false;
}

// The block's own keywords; each handler returns true when the block ends.
struct block_keyword {
    const char* word;
    bool (*handle)(reader_context& ctx, block_stack& blocks);
};

const block_keyword block_keywords[] = {
    {"BEGIN_INSTANCES", begin_instances},
    {"END_INSTANCES", end_instances},
    {"END_BBOX", end_bbox},
    {"BEGIN_BBOX", begin_bbox},
    {"NAME", block_name},
};

// A finished nested block: a library replaces the earlier one, a box goes to
// the head of the enclosing block's list.
void attach_nested_block(reader_context& ctx, block_state& outer, const block_state& nested)
{
    if (nested.library) {
        ctx.g.scene.instances = nested.head;
        return;
    }
    nested.box->child = nested.head;
    push_front(outer.head, nested.box);
}

// Reads one statement of the innermost block; true when that block has ended.
bool read_block_statement(reader_context& ctx, block_stack& blocks)
{
    word_buffer word;
    ctx.lex.read_token(word);
    if (scene_statement(ctx, word))
        return false;
    for (const block_keyword& keyword : block_keywords)
        if (same_word(word, keyword.word))
            return keyword.handle(ctx, blocks);
    if (object* made = object_statement(ctx, word)) {
        push_front(blocks.back().head, made);
        return false;
    }
    // the word that the end of the input ended, known or not, is no error
    if (!ctx.lex.input_ended())
        fatal_error(syntax_error, 207);
    return false;
}

} // namespace

object* read_block(reader_context& ctx)
{
    block_stack blocks;
    blocks.push_back(open_block(ctx.g, nullptr, false));
    for (;;) {
        // a block ends at its END_ word or when the input ends; a block opened
        // after the end of the input therefore stays empty
        const bool ended = ctx.lex.input_ended() || read_block_statement(ctx, blocks);
        if (!ended)
            continue;
        const block_state finished = blocks.back();
        blocks.pop_back();
        // the top level ends at the end of the input or at an END_ word
        if (blocks.empty())
            return finished.head;
        attach_nested_block(ctx, blocks.back(), finished);
    }
}

bool scene_statement(reader_context& ctx, const char* word)
{
    for (const scene_keyword& keyword : scene_keywords) {
        if (!same_word(word, keyword.word))
            continue;
        if (!keyword.read(ctx))
            fatal_error(programmer_confusion, keyword.failure_location);
        return true;
    }
    return false;
}

object* object_statement(reader_context& ctx, const char* word)
{
    for (const object_keyword& keyword : object_keywords) {
        if (!same_word(word, keyword.word))
            continue;
        object* made = keyword.read(ctx);
        if (made == nullptr)
            fatal_error(illegal_object_type, keyword.failure_location);
        return made;
    }
    return nullptr;
}

} // namespace lumivex
