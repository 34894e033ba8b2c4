#include "scene/block_reader.h"

#include "base/report.h"
#include "scene/attributes.h"
#include "scene/instances.h"
#include "scene/lexer.h"
#include "scene/patterns.h"
#include "scene/primitives.h"
#include "scene/records.h"
#include "scene/scene_statements.h"

#include <optional>
#include <vector>

namespace lumivex {

namespace {

// A scene statement's reader and the check by which its dispatcher reports
// a failed read; readers that cannot fail have none.
struct scene_keyword {
    const char* word;
    bool (*read)(reader_context& ctx);
    std::optional<error> failure;
};

const scene_keyword scene_keywords[] = {
    {"SKY", read_sky, error::sky_not_read},
    {"FOC_LENGTH", read_foc_length, error::foc_length_not_read},
    {"DEFAULT", read_default, error::default_not_read},
    {"FILE_NAME", read_file_name, std::nullopt},
    {"LAMP", read_lamp, error::lamp_incomplete},
    {"OBSERVER", read_observer, error::observer_not_read},
    {"PATTERN", read_pattern, error::pattern_not_read},
    {"FIRST_SCAN", read_first_scan, std::nullopt},
    {"LAST_SCAN", read_last_scan, std::nullopt},
};

struct object_keyword {
    const char* word;
    object* (*read)(reader_context& ctx);
    error failure;
};

const object_keyword object_keywords[] = {
    {"SPHERE", read_sphere, error::sphere_not_made},
    {"PARALLELOGRAM", read_parallelogram, error::parallelogram_not_made},
    {"TRIANGLE", read_triangle, error::triangle_not_made},
    {"RING", read_ring, error::ring_not_made},
    {"QUADRATIC", read_quadratic, error::quadratic_not_made},
    {"INSTANCE_OF", read_instance_of, error::instance_not_made},
    {"SMOOTH_TRIANGLE", read_smooth_triangle, error::smooth_triangle_not_made},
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
bool close_block(const block_state& block, error empty)
{
    if (block.head == nullptr)
        fatal_error(empty);
    return true;
}

bool begin_instances(reader_context& ctx, block_stack& blocks)
{
    blocks.push_back(open_block(ctx.g, nullptr, true));
    return false;
}

bool end_instances(reader_context&, block_stack& blocks)
{
    return close_block(blocks.back(), error::empty_block_at_end_instances);
}

bool end_bbox(reader_context&, block_stack& blocks)
{
    return close_block(blocks.back(), error::empty_block_at_end_bbox);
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
        fatal_error(error::not_a_statement);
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
        if (!keyword.read(ctx) && keyword.failure)
            fatal_error(*keyword.failure);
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
            fatal_error(keyword.failure);
        return made;
    }
    return nullptr;
}

} // namespace lumivex
