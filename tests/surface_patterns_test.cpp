// Pattern evaluation: tiling, the shape tests, surface coordinates, and the
// REMOVE holes and PATTERN attributes as the renderer sees them.
#include "base/report.h"
#include "geometry/surface_coords.h"
#include "object_builders.h"
#include "trace/nearest_hit.h"
#include "trace/shading.h"
#include "trace/surface_patterns.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

namespace lumivex {
namespace {

using testing::object_store;

// Pattern records built by hand; every list is linked in the order given.
class pattern_store {
public:
    // shapes in list order: the first is tested first
    pattern& head(double x_size, double y_size, std::initializer_list<pattern*> shapes)
    {
        pattern& p = fresh(pattern_head);
        p.x_size = x_size;
        p.y_size = y_size;
        // link points at the pointer to fill next: first the head's shapes, then the next of the
        // shape just added. This needs no special case for the first shape, and an empty list
        // leaves shapes as it was.
        pattern** link = &p.shapes;
        for (pattern* s : shapes) {
            *link = s;
            // The last shape's next is not written, and a shape has just one next, so a shape must
            // not be put into two heads.
            link = &s->next;
        }
        return p;
    }

    // The corners are stored as given, without sorting, so that a test can build a rectangle whose
    // start lies beyond its end.
    pattern& rectangle(double start_x, double start_y, double end_x, double end_y)
    {
        pattern& r = fresh(RECTANGLE);
        r.start_x = start_x;
        r.start_y = start_y;
        r.end_x = end_x;
        r.end_y = end_y;
        return r;
    }

    pattern& circle(double radius)
    {
        pattern& c = fresh(CIRCLE);
        c.radius = radius;
        return c;
    }

    // points as a POLYGON statement gives them: the list runs from the last to the first
    pattern& polygon(std::initializer_list<std::pair<double, double>> points)
    {
        pattern& p = fresh(POLYGON);
        for (const auto& [x, y] : points) {
            // A polygon's points are pattern records too: start_x and start_y hold the position,
            // and points links to the following one.
            pattern& q = fresh(pattern_head);
            q.start_x = x;
            q.start_y = y;
            // Pushing at the front reverses the order: (0, 0), (4, 0), (0, 4) become the list (0,
            // 4), (4, 0), (0, 0). It relies on points being null in a fresh record, which ends the
            // list.
            q.points = p.points;
            p.points = &q;
        }
        return p;
    }

    // Hands out a value-initialised record with only its kind set. Tests also call it directly to
    // build malformed records, such as a POLYGON without points.
    pattern& fresh(int16_t kind)
    {
        pattern& p = records_.emplace_back();
        p.kind = kind;
        return p;
    }

private:
    // A deque does not move its elements when it grows at the end, so the references handed out
    // and the links between records stay valid. A vector would break both on reallocation.
    std::deque<pattern> records_;
};

TEST(TileCoordinate, folds_positive_and_negative_coordinates_into_one_tile)
{
    // The tile point is x − index × size, where the index is x / size cut toward zero and lowered
    // by one when x is negative. For −4.5 and 2 the quotient −2.25 gives −2, then −3, and −4.5 + 6
    // = 1.5. For −2 the quotient is exactly −1, lowered to −2, hence −2 + 4 = 2.
    const struct {
        double x, size, tile;
    } cases[] = {
        {3, 2, 1},
        {2, 2, 0},
        {0, 2, 0},
        {-0.5, 2, 1.5},
        // a negative whole multiple lands on the far edge, not on 0
        {-2, 2, 2},
        {-4.5, 2, 1.5},
        // beyond 32767 tiles the index does not wrap
        {70000.5, 1, 0.5},
        {-70000.5, 1, 0.5},
        // negative sizes: the decrement still follows the sign of x
        {-0.5, -2, -2.5},
        {3, -2, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(tile_coordinate(c.x, c.size), c.tile) << c.x << " in " << c.size;
}

// With index 4 the result is 0.5 − 4 × 0.1 = 0.1; an index of 5 would give 0, far outside the
// tolerance.
TEST(TileCoordinate, the_index_comes_from_the_extended_quotient)
{
    // 0.5 / 0.1 rounds to 5 in double precision but lies just below 5, so
    // the index is 4 and the point sits at the tile's far end, not at 0
    EXPECT_NEAR(tile_coordinate(0.5, 0.1), 0.1, 1e-12);
}

TEST(TileCoordinate, quotients_beyond_every_index_saturate)
{
    // The index is held at the largest 64-bit integer, and the expected value repeats the
    // subtraction with that index. The result is far outside the tile, but it is well defined.
    EXPECT_EQ(tile_coordinate(1e300, 1.0), 1e300 - 1.0 * static_cast<double>(std::numeric_limits<int64_t>::max()));
    // the lowest index is not lowered further
    EXPECT_EQ(tile_coordinate(-1e300, 1e-300), -1e300 - 1e-300 * static_cast<double>(std::numeric_limits<int64_t>::min()));
    EXPECT_TRUE(std::isnan(tile_coordinate(std::nan(""), 1.0)));
    // 5 divided by infinity is 0, and 0 × infinity is NaN, which then spreads to the result. isnan
    // is needed because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(tile_coordinate(5.0, std::numeric_limits<double>::infinity())));
}

TEST(ShapeTests, rectangles_exclude_their_border_and_circles_include_theirs)
{
    pattern_store p;
    const pattern& unit = p.rectangle(0, 0, 1, 1);
    // No x is both above 1 and below 0, so a rectangle with its corners swapped holds no point,
    // not even its middle.
    const pattern& reversed = p.rectangle(1, 1, 0, 0);
    const pattern& circle = p.circle(1);
    const struct {
        const pattern& shape;
        double x, y;
        int16_t inside;
    } cases[] = {
        {unit, 0.5, 0.5, 1}, {unit, 0, 0.5, 0},   {unit, 1, 0.5, 0},     {unit, 0.5, 0, 0},
        {unit, 0.5, 1, 0},   {reversed, 0.5, 0.5, 0},
        // the circle is centred at (radius, radius)
        {circle, 0, 1, 1},   {circle, 1, 1, 1},   {circle, 2, 1, 1},     {circle, 1, 0, 1},
        {circle, 0, 0, 0},   {circle, 1.8, 1.8, 0},
    };
    // Calling through shape_ops also checks that each kind's row leads to the right test. For the
    // last circle case, (1.8, 1.8) lies 0.8 × √2 ≈ 1.13 from the centre (1, 1), just outside the
    // radius.
    for (const auto& c : cases)
        EXPECT_EQ(shape_ops[c.shape.kind](c.x, c.y, c.shape), c.inside)
            << "kind " << c.shape.kind << " at " << c.x << ", " << c.y;
}

// A point is inside when the half line from it toward increasing x crosses an odd number of edges.
// From (−1, 1) the open triangle is crossed once, by the slanted edge at x = 3, so the point
// counts as inside; the closed one adds the edge at x = 0, making two. From (1, 2) in the diamond
// both edges ending at (4, 2) count, so the total is even and the point counts as outside.
TEST(ShapeTests, the_polygon_outline_is_open_and_a_level_vertex_counts_twice)
{
    pattern_store p;
    const pattern& open = p.polygon({{0, 0}, {4, 0}, {0, 4}});
    const pattern& closed = p.polygon({{0, 0}, {4, 0}, {0, 4}, {0, 0}});
    const pattern& diamond = p.polygon({{2, 0}, {4, 2}, {2, 4}, {0, 2}, {2, 0}});
    const struct {
        const char* what;
        const pattern& shape;
        double x, y;
        int16_t inside;
    } cases[] = {
        {"inside the open triangle", open, 1, 1, 1},
        // no edge joins (0, 4) back to (0, 0), so the count stays odd
        {"left of the open triangle", open, -1, 1, 1},
        {"inside the closed triangle", closed, 1, 1, 1},
        {"left of the closed triangle", closed, -1, 1, 0},
        {"right of the closed triangle", closed, 5, 1, 0},
        // the slanted edge crosses the line exactly at the point: no crossing
        {"on the slanted edge of the closed triangle", closed, 2, 2, 0},
        {"inside the diamond", diamond, 2, 1, 1},
        // level with the vertex (4, 2): both edges meeting there are counted
        {"inside the diamond, level with a vertex", diamond, 1, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(polygon_test(c.x, c.y, c.shape), c.inside) << c.what;
}

// An edge that merely touches the line with one end counts when that end is on the right, which is
// why a vertex level with the point is counted once for each edge meeting there. The slanting
// pairs differ in where they meet y = 0: at x = −1 for the first and x = 1 for the second.
TEST(ShapeTests, edge_crossings_of_the_half_line_toward_increasing_x)
{
    const struct {
        const char* what;
        double x1, y1, x2, y2;
        int16_t crosses;
    } cases[] = {
        {"crossing on the right", 1, -1, 1, 1, 1},
        {"crossing on the left", -1, -1, -1, 1, 0},
        {"wholly above", 1, 1, 2, 3, 0},
        {"wholly below", 1, -1, 2, -3, 0},
        {"touching with its upper end on the right", 1, 0, 1, -1, 1},
        {"touching with its lower end on the right", 1, 0, 1, 1, 1},
        {"slanting across, meeting the line on the left", -3, -1, 1, 1, 0},
        {"slanting across, meeting the line on the right", -1, -1, 3, 1, 1},
        {"lying on the line, ending at the point from the left", -1, 0, 0, 0, 1},
        {"lying on the line across the point", -1, 0, 1, 0, 0},
        {"lying on the line to the right", 1, 0, 2, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edge_crosses(0, 0, c.x1, c.y1, c.x2, c.y2), c.crosses) << c.what;
    // the ends are taken relative to the test point
    EXPECT_EQ(edge_crosses(10, 20, 11, 19, 11, 21), 1);
}

TEST(SurfacePos, sphere_coordinates_are_arc_lengths_of_longitude_and_latitude)
{
    // These are shortened values of π/2 and π, and the 1e-15 tolerance holds the code to exactly
    // them: the full π/2 is about 3e-7 larger and would fail.
    const double half = 1.570796;
    const double whole = 3.141592;
    // Both coordinates are angles times the radius: on the sphere of radius 2 a quarter turn gives
    // 2 × 1.570796. The seam runs along the negative x axis, where u jumps from nearly +3.141592
    // just above it to −3.141592 on it. At the poles, where longitude has no meaning, u is fixed
    // at −1.570796.
    const struct {
        const char* what;
        vector centre;
        double radius;
        vector point;
        double u, v;
    } cases[] = {
        {"on +x", {0, 0, 0}, 1, {1, 0, 0}, 0, 0},
        {"on +y", {0, 0, 0}, 1, {0, 1, 0}, half, 0},
        {"on the negative x axis", {0, 0, 0}, 1, {-1, 0, 0}, -whole, 0},
        {"just above the negative x axis", {0, 0, 0}, 1, {-1, 1e-9, 0}, whole - 1e-9, 0},
        {"top pole", {0, 0, 0}, 1, {0, 0, 1}, -half, half},
        {"bottom pole", {0, 0, 0}, 1, {0, 0, -1}, -half, -half},
        {"radius 2, off the origin", {1, 1, 1}, 2, {1, 3, 1}, 2 * half, 0},
    };
    object_store s;
    for (const auto& c : cases) {
        const object& ball = s.sphere(c.centre, c.radius);
        // No case expects 7, so a function that left u or v unwritten would be noticed.
        double u = 7, v = 7;
        type_ops[SPHERE].surface_pos(ball, c.point, u, v, 0);
        EXPECT_NEAR(u, c.u, 1e-15) << c.what;
        EXPECT_NEAR(v, c.v, 1e-15) << c.what;
    }
}

TEST(SurfacePos, a_quadratic_projects_the_pattern_along_z)
{
    object_store s;
    object& q = s.fresh(QUADRATIC);
    // Only x and y of loc are subtracted: (3, 4) − (1, 1) = (2, 3) at every height tried, and the
    // 9 plays no part.
    q.loc = {1, 1, 9};
    for (const double z : {-5.0, 0.0, 7.0}) {
        double u = 0, v = 0;
        type_ops[QUADRATIC].surface_pos(q, {3, 4, z}, u, v, 1);
        EXPECT_EQ(u, 2.0) << z;
        EXPECT_EQ(v, 3.0) << z;
    }
}

TEST(SurfacePos, a_smooth_triangle_takes_the_plain_triangles_lengths_along_its_edges)
{
    object_store s;
    for (const int16_t type : {TRIANGLE, SMOOTH_TRIANGLE}) {
        object& tri = s.fresh(type);
        tri.loc = {1, 0, 0};
        tri.vect1 = {0, 2, 0};
        tri.vect2 = {0, 0, 4};
        // corner normals that lean every way change nothing here
        tri.vect3 = {1, 1, 0};
        tri.lower = {0, -1, 1};
        type_ops[type].prepare(tri);
        double u = 0, v = 0;
        // The point is (0, 0.5, 1) from loc, giving 0.5 along the edge of length 2 and 1 along the
        // edge of length 4. These are lengths; as fractions of the edges both would be 0.25.
        type_ops[type].surface_pos(tri, {1, 0.5, 1}, u, v, 0);
        EXPECT_EQ(u, 0.5) << type;
        EXPECT_EQ(v, 1.0) << type;
    }
}

// A record whose surface coordinates are its point's x and y: a QUADRATIC at
// the origin, with an attribute that tells it from the shapes.
struct flat_surface : object_store {
    flat_surface()
    {
        surface.type = QUADRATIC;
        surface.attr.amb = {1, 0, 0};
    }
    // Runs one match with a context of its own, so checks holds the count for this call alone.
    // found is cleared first, so attributes left from an earlier call cannot pass for new ones.
    int16_t match(const pattern* p, vector point, double xmult = 1, double ymult = 1)
    {
        trace_context ctx(g);
        found = {};
        const int16_t result = pattern_match(ctx, surface, p, point, &found, xmult, ymult);
        checks = ctx.stats.stat_pattern_checks;
        return result;
    }
    object surface{};
    surface_info found{};
    int64_t checks = 0;
};

TEST(PatternMatch, without_a_pattern_the_objects_own_attributes_apply)
{
    flat_surface s;
    // Multipliers of 0 would stop with location 1002 if there were a pattern; without one they are
    // not looked at.
    EXPECT_EQ(s.match(nullptr, {0.5, 0.5, 0}, 0, 0), 0);
    EXPECT_EQ(s.found.amb.red, 1);
    EXPECT_EQ(s.checks, 0);
}

TEST(PatternMatch, shapes_are_tested_in_list_order_until_the_first_holds_the_point)
{
    pattern_store p;
    pattern& first = p.rectangle(0, 0, 2, 2);
    pattern& second = p.circle(1);
    pattern& third = p.rectangle(5, 5, 6, 6);
    first.attr.amb = {2, 0, 0};
    second.attr.amb = {3, 0, 0};
    third.attr.amb = {4, 0, 0};
    const pattern& tiles = p.head(10, 10, {&first, &second, &third});
    // The point (2, 1) is on the rectangle's border, which is excluded, but also on the circle's,
    // which is included, so the second shape takes it after two checks. In 10 × 10 tiles (15.5,
    // −4.5) folds to (5.5, 5.5). When no shape holds the point the result is 0 and the object's
    // own red of 1 is handed back.
    const struct {
        const char* what;
        vector point;
        int16_t result;
        int16_t amb_red;
        int64_t checks;
    } cases[] = {
        {"in the first and the second", {1, 1, 0}, 1, 2, 1},
        {"on the border of the first, in the second", {2, 1, 0}, 1, 3, 2},
        {"in the third only", {5.5, 5.5, 0}, 1, 4, 3},
        {"in none", {8, 8, 0}, 0, 1, 3},
        {"in the third, one tile further", {15.5, -4.5, 0}, 1, 4, 3},
    };
    for (const auto& c : cases) {
        flat_surface s;
        EXPECT_EQ(s.match(&tiles, c.point), c.result) << c.what;
        EXPECT_EQ(s.found.amb.red, c.amb_red) << c.what;
        EXPECT_EQ(s.checks, c.checks) << c.what;
    }
}

TEST(PatternMatch, multipliers_stretch_the_pattern_over_the_surface)
{
    pattern_store p;
    const pattern& squares = p.head(2, 2, {&p.rectangle(0, 0, 1, 1)});
    flat_surface s;
    EXPECT_EQ(s.match(&squares, {1.5, 0.5, 0}), 0);
    // Stretched by 2, the unit square reaches to x = 2: the point 1.5 counts as 1.5 / 2 = 0.75,
    // inside. Unstretched, 1.5 falls in the empty half of the tile.
    EXPECT_EQ(s.match(&squares, {1.5, 0.5, 0}, 2, 1), 1);
    EXPECT_EQ(s.match(&squares, {0.5, 1.5, 0}, 1, 2), 1);
}

TEST(PatternMatch, faults_stop_with_their_kind_and_location)
{
    pattern_store p;
    object_store s;
    const object& ball = s.sphere({0, 0, 0}, 1);
    object& lamp = s.lamp({0, 0, 0}, 1);
    object& box = s.box({});
    pattern& squares = p.head(2, 2, {&p.rectangle(0, 0, 1, 1)});
    pattern& no_width = p.head(0, 2, {&p.rectangle(0, 0, 1, 1)});
    pattern& no_height = p.head(2, 0, {&p.rectangle(0, 0, 1, 1)});
    pattern& shape_as_head = p.rectangle(0, 0, 1, 1);
    // The inner record has the kind of a head but stands in the list of shapes, where no shape
    // test belongs to it.
    pattern& head_as_shape = p.head(2, 2, {&p.fresh(pattern_head)});
    pattern& pointless = p.fresh(POLYGON);
    pattern& with_pointless = p.head(2, 2, {&pointless});
    const pattern& circle = p.circle(1);
    const pattern& rectangle = p.rectangle(0, 0, 1, 1);
    trace_context ctx(s.g);
    const vector on_ball{1, 0, 0};
    // Returns a call to be made later by fatal_of. The object and pattern are captured by
    // reference, which holds because both live in the stores until the test ends.
    auto match = [&](const object& o, const pattern& pat, double xm, double ym) {
        return [&o, &pat, xm, ym, &ctx, on_ball] { pattern_match(ctx, o, &pat, on_ball, nullptr, xm, ym); };
    };
    // Some rows pin the order of the checks: with XMULT 0 and X_SIZE 0 together, the multiplier is
    // reported at 1002 and not the size at 1007. Location 9999 is shared by shape kinds without a
    // test and object types without surface coordinates.
    const struct {
        const char* what;
        std::function<void()> call;
        int kind, location;
    } cases[] = {
        {"a shape handed as the pattern", match(ball, shape_as_head, 1, 1), programmer_confusion, 1001},
        {"XMULT 0", match(ball, squares, 0, 1), pattern_multiplier_zero, 1002},
        {"YMULT 0", match(ball, squares, 1, 0), pattern_multiplier_zero, 1002},
        {"multipliers before tile sizes", match(ball, no_width, 0, 1), pattern_multiplier_zero, 1002},
        {"X_SIZE 0", match(ball, no_width, 1, 1), illegal_parameter, 1007},
        {"Y_SIZE 0", match(ball, no_height, 1, 1), illegal_parameter, 1007},
        {"a shape of kind 0", match(ball, head_as_shape, 1, 1), programmer_confusion, 9999},
        {"a polygon without points", match(ball, with_pointless, 1, 1), programmer_confusion, 1006},
        {"a pattern on a box", match(box, squares, 1, 1), programmer_confusion, 9999},
        {"a pattern on a lamp", match(lamp, squares, 1, 1), programmer_confusion, 9999},
        {"a rectangle test of a circle", [&] { rectangle_test(0, 0, circle); }, programmer_confusion, 1003},
        {"a circle test of a rectangle", [&] { circle_test(0, 0, rectangle); }, programmer_confusion, 1004},
        {"a polygon test of a circle", [&] { polygon_test(0, 0, circle); }, programmer_confusion, 1005},
        {"sphere coordinates of a lamp",
         [&] {
             double u, v;
             sphere_surface_pos(lamp, on_ball, u, v, 0);
         },
         programmer_confusion, 703},
        {"sphere coordinates of its centre",
         [&] {
             double u, v;
             // The centre has no direction from itself, so neither longitude nor latitude can be
             // formed.
             sphere_surface_pos(ball, {0, 0, 0}, u, v, 0);
         },
         programmer_confusion, 704},
    };
    for (const auto& c : cases) {
        const fatal_stop stop = testing::fatal_of(c.call);
        EXPECT_EQ(stop.kind, c.kind) << c.what;
        EXPECT_EQ(stop.location, c.location) << c.what;
    }
}

// A unit sphere at the origin seen from z = −5: the ray meets its front at
// (0, 0, −1), the pole where u = v = −1.570796 (tile point 8.43, 8.43 in a
// 10 × 10 tile), and would leave it at (0, 0, 1), tile point (8.43, 1.57).
struct holed_sphere : object_store {
    // The object_store base is built before the members, so sphere() can be used here. The hole
    // spans 8 to 9 both ways and so contains the front pole's tile point.
    holed_sphere() : front(sphere({0, 0, 0}, 1)), hole(patterns.head(10, 10, {&patterns.rectangle(8, 8, 9, 9)}))
    {
        front.remove = &hole;
        g.scene.world = &front;
    }
    const object* nearest(double* t = nullptr)
    {
        trace_context ctx(g);
        double dist = 0;
        // The direction has length 1, so the distance returned is in scene units. The 0 and the
        // null filter ask for the plain search, not the shadow search.
        const object* hit = nearest_hit(ctx, g.scene.world, ray({0, 0, -5}, {0, 0, 1}), dist, 0, nullptr);
        checks = ctx.stats.stat_pattern_checks;
        if (t != nullptr)
            *t = dist;
        return hit;
    }
    // the shadow search from (0, 0, −5) to a lamp at (0, 0, 5)
    const object* blocker(light_filter& filter)
    {
        trace_context ctx(g);
        double ignored = 0;
        // The direction is the whole way to the lamp, (0, 0, 5) − (0, 0, −5), so the lamp lies at
        // parameter 1.
        return nearest_hit(ctx, g.scene.world, ray({0, 0, -5}, {0, 0, 10}), ignored, 1, &filter);
    }
    // Members are initialised in the order declared, and hole is made by patterns, so patterns
    // must stay above it.
    pattern_store patterns;
    object& front;
    pattern& hole;
    int64_t checks = 0;
};

TEST(RemovePattern, a_hole_shows_what_lies_behind_but_never_the_back_of_the_same_sphere)
{
    holed_sphere s;
    // The exit point's tile point (8.43, 1.57) is outside the hole, so the back would be a hit if
    // it were tried. A null result with a single pattern check shows that the sphere is dropped
    // after its front.
    EXPECT_EQ(s.nearest(), nullptr);
    EXPECT_EQ(s.checks, 1);

    object& behind = s.sphere({0, 0, 5}, 1);
    s.front.next = &behind;
    double t = 0;
    EXPECT_EQ(s.nearest(&t), &behind);
    // The sphere behind is met at z = 4, which is 9 from the start at z = −5; the front sphere is
    // met at z = −1, a distance of 4.
    EXPECT_DOUBLE_EQ(t, 9);

    // without the hole the front is met
    s.front.remove = nullptr;
    EXPECT_EQ(s.nearest(&t), &s.front);
    EXPECT_DOUBLE_EQ(t, 4);
}

TEST(RemovePattern, holes_keep_their_size_whatever_the_multipliers)
{
    // Either value would show if it were applied to the hole: 0 stops a pattern match at 1002, and
    // 100 would move the tile point to about 10 − 0.0157 = 9.98, outside the hole.
    for (const double mult : {0.0, 100.0}) {
        holed_sphere s;
        s.front.xmult = mult;
        s.front.ymult = mult;
        EXPECT_EQ(s.nearest(), nullptr) << mult;
    }
}

TEST(RemovePattern, light_passes_through_a_hole)
{
    holed_sphere s;
    // A filter of 1 in each color stands for light that nothing has weakened yet.
    light_filter filter{1, 1, 1};
    EXPECT_EQ(s.blocker(filter), nullptr);
    s.front.remove = nullptr;
    EXPECT_EQ(s.blocker(filter), &s.front);
}

TEST(ShadowSearch, transparency_comes_from_the_object_not_from_its_pattern)
{
    holed_sphere s;
    s.front.remove = nullptr;
    // a shape that covers the whole tile, of the opposite transparency
    pattern& cover = s.patterns.rectangle(-1, -1, 11, 11);
    s.front.pattern = &s.patterns.head(10, 10, {&cover});

    cover.attr.trans = {255, 255, 255};
    light_filter filter{1, 1, 1};
    EXPECT_EQ(s.blocker(filter), &s.front);

    // The two transparencies are now swapped: the sphere lets all light through while its pattern
    // is opaque. The search finds no blocker, and the filter keeps its full red.
    s.front.attr.trans = {255, 255, 255};
    cover.attr.trans = {0, 0, 0};
    EXPECT_EQ(s.blocker(filter), nullptr);
    EXPECT_EQ(filter.red, 1.0);
}

TEST(PatternShading, a_hit_in_a_shape_is_shaded_with_the_shapes_attributes)
{
    holed_sphere s;
    // Dither is zero in the defaults, the sphere and the spot, so that the colors can be compared
    // exactly.
    s.g.scene.defaults.dither = 0;
    s.front.remove = nullptr;
    s.front.attr.amb = {255, 0, 0};
    s.front.attr.diff = {255, 255, 255};
    s.front.attr.dither = 0;
    pattern& spot = s.patterns.rectangle(8, 8, 9, 9);
    // Copying the sphere's attributes first leaves amb as the only difference, so the color alone
    // tells which set was used. No lamp is added, so the white diffuse contributes nothing.
    spot.attr = s.front.attr;
    spot.attr.amb = {0, 0, 255};
    s.front.pattern = &s.patterns.head(10, 10, {&spot});
    trace_context ctx(s.g);
    trace_color color{};
    // the front pole lies in the spot; a point beside it does not
    trace_ray(ctx, s.ray({0, 0, -5}, {0, 0, 1}), color, 1.0);
    EXPECT_EQ(color.blue, 255);
    EXPECT_EQ(color.red, 0);
    // This ray meets the sphere at (0, −0.8, −0.6). Its longitude is still −1.570796, tile point
    // 8.43, but its latitude is about −0.644, tile point 9.36, which is past the spot's edge at 9.
    trace_ray(ctx, s.ray({0, -0.8, -5}, {0, 0, 1}), color, 1.0);
    EXPECT_EQ(color.red, 255);
    EXPECT_EQ(color.blue, 0);
}

} // namespace
} // namespace lumivex
