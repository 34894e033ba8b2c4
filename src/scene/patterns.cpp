#include "scene/patterns.h"

#include "base/report.h"
#include "scene/attributes.h"
#include "scene/lexer.h"
#include "scene/statement_reader.h"

namespace lumivex {

namespace {

using pattern_keyword = keyword_entry<pattern>;

// Every shape takes attribute clauses into its own attributes.
surface_info* shape_attributes(pattern& shape) { return &shape.attr; }

// RECTANGLE: its two corners in tile coordinates, none of them optional.
const pattern_keyword rectangle_keywords[] = {
    {{"START_X"}, [](reader_context& ctx, pattern& s) { s.start_x = ctx.lex.read_number(); }, 1},
    {{"START_Y"}, [](reader_context& ctx, pattern& s) { s.start_y = ctx.lex.read_number(); }, 2},
    {{"END_X"}, [](reader_context& ctx, pattern& s) { s.end_x = ctx.lex.read_number(); }, 4},
    {{"END_Y"}, [](reader_context& ctx, pattern& s) { s.end_y = ctx.lex.read_number(); }, 8},
};

const statement_rules<pattern> rectangle_rules = {
    .own_keywords = rectangle_keywords,
    .attributes = shape_attributes,
    .unknown_word = error::rectangle_unknown_word,
    .incomplete = error::rectangle_incomplete,
    .complete_mask = 15,
};

// CIRCLE: only its radius; it is centred at (radius, radius) of the tile.
const pattern_keyword circle_keywords[] = {
    {{"RADIUS"}, [](reader_context& ctx, pattern& s) { s.radius = ctx.lex.read_non_negative(); }, 1},
};

const statement_rules<pattern> circle_rules = {
    .own_keywords = circle_keywords,
    .attributes = shape_attributes,
    .unknown_word = error::circle_unknown_word,
    .incomplete = error::circle_incomplete,
    .complete_mask = 1,
};

// POINT ( x y ), put at the head of the polygon's points.  Its ")" closes
// only the point, never the polygon.
void read_point(reader_context& ctx, pattern& polygon)
{
    ctx.lex.expect_open();
    pattern* point = new_pattern(ctx.arena);
    point->start_x = ctx.lex.read_number();
    point->start_y = ctx.lex.read_number();
    if (!ctx.lex.is_close())
        fatal_error(error::point_not_closed);
    point->points = polygon.points;
    polygon.points = point;
}

// POLYGON: its points; the polygon judges its completeness by their number.
const pattern_keyword polygon_keywords[] = {
    {{"POINT"}, read_point, 0},
};

const statement_rules<pattern> polygon_rules = {
    .own_keywords = polygon_keywords,
    .attributes = shape_attributes,
    .unknown_word = error::polygon_unknown_word,
};

bool has_three_points(const pattern& polygon)
{
    int points = 0;
    for (const pattern* q = polygon.points; q != nullptr && points < 3; q = q->points)
        ++points;
    return points == 3;
}

// One shape statement after its keyword: the current defaults changed by its
// attribute clauses, and its own keywords.
pattern* read_shape(reader_context& ctx, int16_t kind, const statement_rules<pattern>& rules)
{
    pattern* shape = new_pattern(ctx.arena);
    shape->kind = kind;
    copy_defaults(shape->attr, ctx.g);
    read_parameter_list(ctx, rules, *shape);
    return shape;
}

// A shape goes to the head of the pattern's shapes, so the one given last is
// tested first.
void add_shape(pattern& head, pattern* shape)
{
    shape->next = head.shapes;
    head.shapes = shape;
}

void read_rectangle(reader_context& ctx, pattern& head)
{
    add_shape(head, read_shape(ctx, RECTANGLE, rectangle_rules));
}

void read_circle(reader_context& ctx, pattern& head)
{
    add_shape(head, read_shape(ctx, CIRCLE, circle_rules));
}

void read_polygon(reader_context& ctx, pattern& head)
{
    pattern* polygon = read_shape(ctx, POLYGON, polygon_rules);
    if (!has_three_points(*polygon))
        fatal_error(error::polygon_incomplete);
    add_shape(head, polygon);
}

// PATTERN: the tile's size, its name and at least one shape.  The sizes are
// plain numbers here; a size of 0 is reported where the pattern is used.
const pattern_keyword pattern_keywords[] = {
    {{"X_SIZE"}, [](reader_context& ctx, pattern& p) { p.x_size = ctx.lex.read_number(); }, 1},
    {{"Y_SIZE"}, [](reader_context& ctx, pattern& p) { p.y_size = ctx.lex.read_number(); }, 2},
    {{"NAME"}, [](reader_context& ctx, pattern& p) { p.name = ctx.lex.read_name(ctx.arena); }, 4},
    {{"RECTANGLE"}, read_rectangle, 8},
    {{"CIRCLE"}, read_circle, 8},
    {{"POLYGON"}, read_polygon, 8},
};

// No attribute clauses at the level of the pattern itself: they belong to shapes.
const statement_rules<pattern> pattern_rules = {
    .own_keywords = pattern_keywords,
    .unknown_word = error::pattern_unknown_word,
    .incomplete = error::pattern_incomplete,
    .complete_mask = 15,
};

} // namespace

pattern* new_pattern(record_arena& arena)
{
    pattern* record = arena.make<pattern>();
    if (record == nullptr)
        fatal_error(error::pattern_allocation);
    record->name = nullptr;
    record->shapes = nullptr;
    record->next = nullptr;
    record->points = nullptr;
    return record;
}

pattern* find_pattern(const global_info& g, const char* name)
{
    for (pattern* p = g.scene.patterns; p != nullptr; p = p->next)
        if (p->name != nullptr && same_word(p->name, name))
            return p;
    return nullptr;
}

bool read_pattern(reader_context& ctx)
{
    pattern* head = new_pattern(ctx.arena);
    head->kind = pattern_head;
    read_parameter_list(ctx, pattern_rules, *head);
    // no check for a name already defined: the new pattern stands in front
    // of the old one, which the references read before keep
    head->next = ctx.g.scene.patterns;
    ctx.g.scene.patterns = head;
    return true;
}

pattern* pattern_ref(reader_context& ctx)
{
    // the name is only looked up, so it needs no storage of its own
    word_buffer name;
    ctx.lex.read_token(name);
    pattern* found = find_pattern(ctx.g, name);
    if (found == nullptr)
        fatal_error(error::pattern_unknown);
    return found;
}

} // namespace lumivex
