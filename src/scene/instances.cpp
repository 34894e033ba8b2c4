#include "scene/instances.h"

#include "base/report.h"
#include "geometry/record_walk.h"
#include "scene/lexer.h"
#include "scene/records.h"
#include "scene/statement_reader.h"

#include <vector>

namespace lumivex {

namespace {

// What INSTANCE_OF gathers: the library name, where the copy goes and how
// much it is stretched.
struct instance_values {
    word_buffer name{};
    vector displacement{};
    vector factors{1.0, 1.0, 1.0};
};

const keyword_entry<instance_values> instance_keywords[] = {
    {{"NAME"}, [](reader_context& ctx, instance_values& v) { ctx.lex.read_token(v.name); }, 1},
    {{"POS", "LOC", "POSITION", "LOCATION"},
     [](reader_context& ctx, instance_values& v) { ctx.lex.read_vector(v.displacement); }, 2},
    {{"SCALE"}, [](reader_context& ctx, instance_values& v) { ctx.lex.read_vector(v.factors); }, 0},
};

// No attribute clauses: a copy always keeps its source's attributes.
const statement_rules<instance_values> instance_rules = {
    .own_keywords = instance_keywords,
    .unknown_word = error::instance_unknown_word,
    .incomplete = error::instance_incomplete,
    .complete_mask = 3,
};

// A new record with o's fields, no name and no links yet.
object* copy_record(record_arena& arena, const object& o)
{
    return make_object(arena, o.type, values_of(o));
}

// The offset or the scale slot of type_ops.
using transform_slot = void (*type_operations::*)(object&, const vector&);

walk_scope scope_of(int16_t root) { return root != 0 ? walk_scope::root_only : walk_scope::whole_list; }

// Calls the slot of every record of the tree, in walk order.
void transform_walk(object* o, const vector& v, int16_t root, transform_slot slot)
{
    for_each_record(o, scope_of(root), [&](object& record, std::size_t) { (type_ops[record.type].*slot)(record, v); });
}

} // namespace

object* find_named(object* first, const char* name)
{
    return for_each_record(first, walk_scope::whole_list,
                           [name](object& o, std::size_t) { return o.name != nullptr && same_word(o.name, name); });
}

object* copy_tree(record_arena& arena, const object* o, int16_t root)
{
    // links[d] is where the next copy at depth d goes: the walk meets a
    // record's contents right after it, and its followers after those
    object* copy = nullptr;
    std::vector<object**> links{&copy};
    for_each_record(o, scope_of(root), [&](const object& source, std::size_t depth) {
        object* c = copy_record(arena, source);
        links.resize(depth + 1);
        *links[depth] = c;
        links[depth] = &c->next;
        links.push_back(&c->child);
    });
    return copy;
}

void offset_walk(object* o, const vector& displacement, int16_t root)
{
    transform_walk(o, displacement, root, &type_operations::offset);
}

void scale_walk(object* o, const vector& factors, int16_t root)
{
    transform_walk(o, factors, root, &type_operations::scale);
}

object* read_instance_of(reader_context& ctx)
{
    instance_values values;
    read_parameter_list(ctx, instance_rules, values);
    // only the library is searched, as it stands now: inside a BEGIN_INSTANCES
    // block that is the library of an earlier block
    object* source = find_named(ctx.g.scene.instances, values.name);
    if (source == nullptr)
        fatal_error(error::instance_name_unknown);
    object* copy = copy_tree(ctx.arena, source, 1);
    if (copy == nullptr)
        fatal_error(error::instance_not_copied);
    // scaled about the origin first, then moved: a library object built
    // around the origin ends up around POS
    scale_walk(copy, values.factors, 1);
    offset_walk(copy, values.displacement, 1);
    return copy;
}

} // namespace lumivex
