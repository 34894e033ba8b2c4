#include "scene/scene_statements.h"

#include "base/numeric.h"
#include "base/report.h"
#include "scene/attributes.h"
#include "scene/records.h"
#include "scene/statement_reader.h"

namespace lumivex {

namespace {

constexpr color_info full_intensity = {255, 255, 255};

// LAMP: position, radius and the distance its light carries.
constexpr uint16_t lamp_complete = 7;

const keyword_entry<object_values> lamp_keywords[] = {
    {{"POS", "LOC", "POSITION", "LOCATION"},
     [](reader_context& ctx, object_values& v) { ctx.lex.read_vector(v.loc); }, 1},
    {{"RADIUS"}, [](reader_context& ctx, object_values& v) { v.vect1.x = ctx.lex.read_non_negative(); }, 2},
    {{"DIST"}, [](reader_context& ctx, object_values& v) { v.vect1.y = ctx.lex.read_non_negative(); }, 4},
};

// No "too few parameters" here: a lamp short of a keyword is reported as a
// failed read by its dispatcher.
const statement_rules<object_values> lamp_rules = {
    .own_keywords = lamp_keywords,
    .attributes = working_attributes,
    .unknown_word = error::lamp_unknown_word,
    .complete_mask = lamp_complete,
};

// OBSERVER: the eye point, the point looked at and the up vector.
struct observer_values {
    object_values record;
    vector look_at{};
};

const keyword_entry<observer_values> observer_keywords[] = {
    {{"POS", "LOC", "POSITION", "LOCATION"},
     [](reader_context& ctx, observer_values& v) { ctx.lex.read_vector(v.record.loc); }, 1},
    {{"LOOKAT"}, [](reader_context& ctx, observer_values& v) { ctx.lex.read_vector(v.look_at); }, 2},
    {{"UP"}, [](reader_context& ctx, observer_values& v) { ctx.lex.read_vector(v.record.vect2); }, 0},
};

const statement_rules<observer_values> observer_rules = {
    .own_keywords = observer_keywords,
    .unknown_word = error::observer_unknown_word,
    .incomplete = error::observer_incomplete,
    .complete_mask = 3,
};

// SKY: its two colours live in the global record, so a SKY without them keeps
// the earlier ones.
const keyword_entry<object_values> sky_keywords[] = {
    {{"ZENITH"}, [](reader_context& ctx, object_values&) { ctx.lex.read_color(ctx.g.scene.zenith); }, 0},
    {{"HORIZ", "HORIZON"}, [](reader_context& ctx, object_values&) { ctx.lex.read_color(ctx.g.scene.horizon); }, 0},
};

const statement_rules<object_values> sky_rules = {
    .own_keywords = sky_keywords,
    .attributes = working_attributes,
    .unknown_word = error::sky_unknown_word,
};

// DEFAULT: attribute clauses change the defaults themselves, the keywords the
// image settings.  A size of 32768 or more would wrap the 16-bit field to a
// negative size.
int16_t read_resolution(lexer& lex)
{
    const int64_t pixels = truncate_extended(static_cast<extended>(lex.read_non_negative()));
    if (pixels >= 32768)
        fatal_error(error::resolution_too_large);
    return static_cast<int16_t>(pixels);
}

// NO_LAMP is accepted and has no effect.
// THRESHOLD leaves threshold_int at its start-up value.
const keyword_entry<global_info> default_keywords[] = {
    {{"NO_SHADOW"}, [](reader_context&, global_info& g) { g.scene.shadows = false; }, 0},
    {{"NO_LAMP"}, [](reader_context&, global_info&) {}, 0},
    {{"THRESHOLD"}, [](reader_context& ctx, global_info& g) { g.scene.threshold = ctx.lex.read_non_negative(); }, 0},
    {{"X_RES"}, [](reader_context& ctx, global_info& g) { g.image.x_res = read_resolution(ctx.lex); }, 0},
    {{"Y_RES"}, [](reader_context& ctx, global_info& g) { g.image.y_res = read_resolution(ctx.lex); }, 0},
    {{"ASPECT"}, [](reader_context& ctx, global_info& g) { g.image.aspect = ctx.lex.read_non_negative(); }, 0},
};

const statement_rules<global_info> default_rules = {
    .own_keywords = default_keywords,
    .attributes = [](global_info& g) { return &g.scene.defaults; },
    .unknown_word = error::default_unknown_word,
};

// The obsolete statements warn, then read their number and drop it.
bool read_obsolete(reader_context& ctx, const char* keyword)
{
    warning(ctx.warnings, ctx.g.line_no, 1, keyword);
    ctx.lex.read_non_negative();
    return true;
}

} // namespace

bool read_lamp(reader_context& ctx)
{
    // the lamp's attributes start from its white colour, not from the defaults
    object_values values;
    values.attr.amb = full_intensity;
    if (read_parameter_list(ctx, lamp_rules, values) != lamp_complete)
        return false;
    // vect1 is (RADIUS, DIST, 0); a lamp lights with full diffuse intensity
    // whatever DIFF said
    values.vect1.z = 0.0;
    values.attr.diff = full_intensity;
    object* lamp = make_object(ctx.arena, LAMP, values);
    add_lamp(ctx.g, lamp);
    ctx.g.scene.n_lamps = static_cast<int16_t>(ctx.g.scene.n_lamps + 1);
    return true;
}

bool read_observer(reader_context& ctx)
{
    // the defaults, and an up vector along y unless UP says otherwise
    observer_values values;
    copy_defaults(values.record.attr, ctx.g);
    values.record.vect2 = {0.0, 1.0, 0.0};
    read_parameter_list(ctx, observer_rules, values);
    // the viewing direction, made unit length only when the view is set up
    vec_sub(values.record.vect1, values.look_at, values.record.loc);
    ctx.g.scene.observer = make_object(ctx.arena, OBSERVER, values.record);
    return true;
}

bool read_sky(reader_context& ctx)
{
    object_values values;
    copy_defaults(values.attr, ctx.g);
    read_parameter_list(ctx, sky_rules, values);
    ctx.g.scene.sky = make_object(ctx.arena, SKY, values);
    return true;
}

bool read_default(reader_context& ctx)
{
    read_parameter_list(ctx, default_rules, ctx.g);
    return true;
}

bool read_foc_length(reader_context& ctx)
{
    ctx.g.image.foc_length = ctx.lex.read_non_negative();
    return true;
}

bool read_file_name(reader_context& ctx)
{
    ctx.g.image.file_name = ctx.lex.read_name(ctx.arena);
    return true;
}

bool read_first_scan(reader_context& ctx)
{
    return read_obsolete(ctx, "FIRST_SCAN");
}

bool read_last_scan(reader_context& ctx)
{
    return read_obsolete(ctx, "LAST_SCAN");
}

} // namespace lumivex
