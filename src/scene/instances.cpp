#include "scene/instances.h"

#include "driver/report.h"
#include "scene/records.h"
#include "scene/lexer.h"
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
const statement_rules<instance_values> instance_rules = {instance_keywords, {}, nullptr, 1203, 1204, 3};

// A new record with o's fields, no name and no links yet.
object* copy_record(record_arena& arena, const object& o)
{
    return make_object(arena, o.type, values_of(o));
}

// The offset or the scale slot of type_ops.
using transform_slot = void (*type_operations::*)(object&, const vector&);

// Calls the slot of every record of the tree, in walk order.
void transform_walk(object* o, const vector& v, int16_t root, transform_slot slot)
{
    // where the walk goes on after the contents of each box it entered
    std::vector<object*> resume;
    bool at_root = root != 0;
    for (;;) {
        if (o == nullptr) {
            if (resume.empty())
                return;
            o = resume.back();
            resume.pop_back();
            continue;
        }
        (type_ops[o->type].*slot)(*o, v);
        object* following = at_root ? nullptr : o->next;
        at_root = false;
        if (o->child != nullptr) {
            resume.push_back(following);
            o = o->child;
        } else {
            o = following;
        }
    }
}

} // namespace

object* find_named(object* first, const char* name)
{
    // the records that follow each box whose contents are being searched
    std::vector<object*> resume;
    object* o = first;
    for (;;) {
        if (o == nullptr) {
            if (resume.empty())
                return nullptr;
            o = resume.back();
            resume.pop_back();
            continue;
        }
        if (o->name != nullptr && same_word(o->name, name))
            return o;
        if (o->child != nullptr) {
            resume.push_back(o->next);
            o = o->child;
        } else {
            o = o->next;
        }
    }
}

object* copy_tree(record_arena& arena, const object* o, int16_t root)
{
    if (o == nullptr)
        return nullptr;
    // Each pending entry is a source record still to be copied and the link
    // of the copy that is to point at its copy; a record is copied before its
    // contents, and its contents before the records after it.
    struct pending_copy {
        const object* source;
        object** link;
    };
    std::vector<pending_copy> resume;
    object* copy = nullptr;
    const object* source = o;
    object** link = &copy;
    bool at_root = root != 0;
    for (;;) {
        if (source == nullptr) {
            if (resume.empty())
                return copy;
            source = resume.back().source;
            link = resume.back().link;
            resume.pop_back();
            continue;
        }
        object* c = copy_record(arena, *source);
        *link = c;
        // the records after the root are not copied: only the root and its contents
        const object* following = at_root ? nullptr : source->next;
        at_root = false;
        if (source->child != nullptr) {
            resume.push_back({following, &c->next});
            source = source->child;
            link = &c->child;
        } else {
            source = following;
            link = &c->next;
        }
    }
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
    object* source = find_named(ctx.g.instances, values.name);
    if (source == nullptr)
        fatal_error(undefined_name, 1205);
    object* copy = copy_tree(ctx.arena, source, 1);
    if (copy == nullptr)
        fatal_error(programmer_confusion, 1206);
    // scaled about the origin first, then moved: a library object built
    // around the origin ends up around POS
    scale_walk(copy, values.factors, 1);
    offset_walk(copy, values.displacement, 1);
    return copy;
}

} // namespace lumivex
