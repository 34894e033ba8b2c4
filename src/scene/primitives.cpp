#include "scene/primitives.h"

#include "scene/attributes.h"
#include "scene/block_reader.h"
#include "scene/patterns.h"
#include "scene/statement_reader.h"

namespace lumivex {

namespace {

using primitive_keyword = keyword_entry<object_values>;

// Every primitive is placed by a required position, bit 1.
constexpr uint16_t position_bit = 1;

// The keywords every primitive shares.  Inside an object statement PATTERN
// and REMOVE refer to a pattern defined earlier.
const primitive_keyword common_keywords[] = {
    {{"POS", "LOC", "POSITION", "LOCATION"},
     [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.loc); }, position_bit},
    {{"PATTERN"}, [](reader_context& ctx, object_values& v) { v.pattern = pattern_ref(ctx); }, 0},
    {{"REMOVE"}, [](reader_context& ctx, object_values& v) { v.remove = pattern_ref(ctx); }, 0},
    {{"XMULT"}, [](reader_context& ctx, object_values& v) { v.xmult = ctx.lex.read_non_negative(); }, 0},
    {{"YMULT"}, [](reader_context& ctx, object_values& v) { v.ymult = ctx.lex.read_non_negative(); }, 0},
    {{"NAME"}, [](reader_context& ctx, object_values& v) { v.name = ctx.lex.read_name(ctx.arena); }, 0},
};

surface_info* working_attributes(object_values& v) { return &v.attr; }

// One primitive statement: its type code, its keyword rules, and the step
// that finishes its values after the list (null when there is none).
struct primitive_statement {
    int16_t type;
    statement_rules<object_values> rules;
    void (*final_step)(object_values& v);
};

// RADIUS goes straight into vect1.x, so vect1 is (RADIUS, 0, 0) without a final step.
const primitive_keyword sphere_keywords[] = {
    {{"RADIUS"}, [](reader_context& ctx, object_values& v) { v.vect1.x = ctx.lex.read_non_negative(); }, 2},
};

const primitive_statement sphere_statement = {
    SPHERE, {sphere_keywords, common_keywords, working_attributes, 211, 212, 3}, nullptr};

object* read_primitive(reader_context& ctx, const primitive_statement& statement)
{
    // start from the defaults, with multipliers of 1
    object_values values;
    copy_defaults(values.attr, ctx.g);
    values.xmult = 1.0;
    values.ymult = 1.0;
    // the keyword list, checked against the required mask
    read_parameter_list(ctx, statement.rules, values);
    if (statement.final_step != nullptr)
        statement.final_step(values);
    // the record; the count wraps like the 16-bit field it is
    object* made = make_object(ctx.arena, statement.type, values);
    ctx.g.n_objects = static_cast<int16_t>(ctx.g.n_objects + 1);
    return made;
}

} // namespace

object* read_sphere(reader_context& ctx)
{
    return read_primitive(ctx, sphere_statement);
}

} // namespace lumivex
