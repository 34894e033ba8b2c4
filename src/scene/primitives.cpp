#include "scene/primitives.h"

#include "scene/attributes.h"
#include "scene/patterns.h"
#include "scene/records.h"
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

// One primitive statement: its type code, its keyword rules, the step that
// gives its values their starting points before the list and the step that
// finishes them after it (each null when there is none).
struct primitive_statement {
    int16_t type;
    statement_rules<object_values> rules;
    void (*first_step)(object_values& v) = nullptr;
    void (*final_step)(object_values& v) = nullptr;
};

// RADIUS goes straight into vect1.x, so vect1 is (RADIUS, 0, 0) without a final step.
const primitive_keyword sphere_keywords[] = {
    {{"RADIUS"}, [](reader_context& ctx, object_values& v) { v.vect1.x = ctx.lex.read_non_negative(); }, 2},
};

const primitive_statement sphere_statement = {
    .type = SPHERE,
    .rules = {
        .own_keywords = sphere_keywords,
        .shared_keywords = common_keywords,
        .attributes = working_attributes,
        .unknown_word = error::sphere_unknown_word,
        .incomplete = error::sphere_incomplete,
        .complete_mask = 3,
    },
};

// PARALLELOGRAM and TRIANGLE: a corner and the two edges from it.
const primitive_keyword edge_keywords[] = {
    {{"V1", "VECT1"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect1); }, 2},
    {{"V2", "VECT2"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect2); }, 4},
};

const primitive_statement parallelogram_statement = {
    .type = PARALLELOGRAM,
    .rules = {
        .own_keywords = edge_keywords,
        .shared_keywords = common_keywords,
        .attributes = working_attributes,
        .unknown_word = error::parallelogram_unknown_word,
        .incomplete = error::parallelogram_incomplete,
        .complete_mask = 7,
    },
};

const primitive_statement triangle_statement = {
    .type = TRIANGLE,
    .rules = {
        .own_keywords = edge_keywords,
        .shared_keywords = common_keywords,
        .attributes = working_attributes,
        .unknown_word = error::triangle_unknown_word,
        .incomplete = error::triangle_incomplete,
        .complete_mask = 7,
    },
};

// SMOOTH_TRIANGLE: a triangle's corner and edges, and a normal at each
// corner: NPOS at POS, NV1 at the end of V1, NV2 at the end of V2.
const primitive_keyword smooth_triangle_keywords[] = {
    {{"V1", "VECT1"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect1); }, 2},
    {{"V2", "VECT2"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect2); }, 4},
    {{"NPOS"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect3); }, 8},
    {{"NV1"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.lower); }, 16},
    {{"NV2"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.upper); }, 32},
};

// The normals are directions: only their sense matters, so they are kept
// unit length and may be given at any length.
void smooth_triangle_final_step(object_values& v)
{
    vec_normalise(v.vect3);
    vec_normalise(v.lower);
    vec_normalise(v.upper);
}

const primitive_statement smooth_triangle_statement = {
    .type = SMOOTH_TRIANGLE,
    .rules = {
        .own_keywords = smooth_triangle_keywords,
        .shared_keywords = common_keywords,
        .attributes = working_attributes,
        .unknown_word = error::smooth_triangle_unknown_word,
        .incomplete = error::smooth_triangle_incomplete,
        .complete_mask = 63,
    },
    .final_step = smooth_triangle_final_step,
};

// RING: the centre, two in-plane directions and the two radii.  Nothing
// compares the radii: RAD_1 above RAD_2 makes a ring no ray meets.
const primitive_keyword ring_keywords[] = {
    {{"V1", "VECT1"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect1); }, 2},
    {{"V2", "VECT2"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect2); }, 4},
    {{"RAD_1"}, [](reader_context& ctx, object_values& v) { v.vect3.x = ctx.lex.read_non_negative(); }, 8},
    {{"RAD_2"}, [](reader_context& ctx, object_values& v) { v.vect3.y = ctx.lex.read_non_negative(); }, 16},
};

// The in-plane directions become unit vectors, so the radii are measured in
// the units of the scene.
void ring_final_step(object_values& v)
{
    v.vect3.z = 0.0;
    vec_normalise(v.vect1);
    vec_normalise(v.vect2);
}

const primitive_statement ring_statement = {
    .type = RING,
    .rules = {
        .own_keywords = ring_keywords,
        .shared_keywords = common_keywords,
        .attributes = working_attributes,
        .unknown_word = error::ring_unknown_word,
        .incomplete = error::ring_incomplete,
        .complete_mask = 31,
    },
    .final_step = ring_final_step,
};

// QUADRATIC: A·x² + B·y² + C·z² = D about the position, clipped by a box and
// oriented by DIR.  Coefficients and bounds may be negative, and nothing
// checks that a minimum lies below its maximum.
const primitive_keyword quadratic_keywords[] = {
    {{"A"}, [](reader_context& ctx, object_values& v) { v.vect2.x = ctx.lex.read_number(); }, 2},
    {{"B"}, [](reader_context& ctx, object_values& v) { v.vect2.y = ctx.lex.read_number(); }, 4},
    {{"C"}, [](reader_context& ctx, object_values& v) { v.vect2.z = ctx.lex.read_number(); }, 8},
    {{"D"}, [](reader_context& ctx, object_values& v) { v.cterm = ctx.lex.read_number(); }, 16},
    {{"XMIN"}, [](reader_context& ctx, object_values& v) { v.lower.x = ctx.lex.read_number(); }, 0},
    {{"YMIN"}, [](reader_context& ctx, object_values& v) { v.lower.y = ctx.lex.read_number(); }, 0},
    {{"ZMIN"}, [](reader_context& ctx, object_values& v) { v.lower.z = ctx.lex.read_number(); }, 0},
    {{"XMAX"}, [](reader_context& ctx, object_values& v) { v.upper.x = ctx.lex.read_number(); }, 0},
    {{"YMAX"}, [](reader_context& ctx, object_values& v) { v.upper.y = ctx.lex.read_number(); }, 0},
    {{"ZMAX"}, [](reader_context& ctx, object_values& v) { v.upper.z = ctx.lex.read_number(); }, 0},
    {{"DIR"}, [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.vect1); }, 0},
};

// The box −10 … 10 on every axis and the upright DIR; prepare makes DIR unit
// length later.
void quadratic_first_step(object_values& v)
{
    v.lower = {-10.0, -10.0, -10.0};
    v.upper = {10.0, 10.0, 10.0};
    v.vect1 = {0.0, 1.0, 0.0};
}

const primitive_statement quadratic_statement = {
    .type = QUADRATIC,
    .rules = {
        .own_keywords = quadratic_keywords,
        .shared_keywords = common_keywords,
        .attributes = working_attributes,
        .unknown_word = error::quadratic_unknown_word,
        .incomplete = error::quadratic_incomplete,
        .complete_mask = 31,
    },
    .first_step = quadratic_first_step,
};

object* read_primitive(reader_context& ctx, const primitive_statement& statement)
{
    // start from the defaults, with multipliers of 1
    object_values values;
    copy_defaults(values.attr, ctx.g);
    values.xmult = 1.0;
    values.ymult = 1.0;
    if (statement.first_step != nullptr)
        statement.first_step(values);
    // the keyword list, checked against the required mask
    read_parameter_list(ctx, statement.rules, values);
    if (statement.final_step != nullptr)
        statement.final_step(values);
    // the record; the count wraps like the 16-bit field it is
    object* made = make_object(ctx.arena, statement.type, values);
    ctx.g.scene.n_objects = static_cast<int16_t>(ctx.g.scene.n_objects + 1);
    return made;
}

} // namespace

object* read_sphere(reader_context& ctx)
{
    return read_primitive(ctx, sphere_statement);
}

object* read_parallelogram(reader_context& ctx)
{
    return read_primitive(ctx, parallelogram_statement);
}

object* read_triangle(reader_context& ctx)
{
    return read_primitive(ctx, triangle_statement);
}

object* read_smooth_triangle(reader_context& ctx)
{
    return read_primitive(ctx, smooth_triangle_statement);
}

object* read_ring(reader_context& ctx)
{
    return read_primitive(ctx, ring_statement);
}

object* read_quadratic(reader_context& ctx)
{
    return read_primitive(ctx, quadratic_statement);
}

} // namespace lumivex
