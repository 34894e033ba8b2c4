// The hierarchy over long lists changes the speed of a search, never its
// answer: every scene renders to the same bytes with it and with -accel none,
// statistics included, and every single search gives the same object,
// distance, light filter, counts and fatal stop.
#include "app/run.h"
#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/object.h"
#include "scene/record_arena.h"
#include "scene/scene_reader.h"
#include "scan/thread_pool.h"
#include "scene/settings.h"
#include "test_support.h"
#include "trace/hierarchy_search.h"
#include "trace/list_hierarchy.h"
#include "trace/nearest_hit.h"
#include "trace/trace_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace lumivex {
namespace {

using testing::run_result;
using testing::run_scene;

// A small deterministic generator, the same on every platform.
class dice {
public:
    explicit dice(uint64_t seed) : state_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // a coordinate on a grid of halves, so that faces and rays line up
    double coarse(int range) { return (below(4 * range + 1) - 2 * range) * 0.5; }
    double fine(double range) { return (static_cast<double>(next()) / 2147483648.0 - 0.5) * 2.0 * range; }
    double pick(double coarse_range, double fine_range) { return chance(50) ? coarse(static_cast<int>(coarse_range)) : fine(fine_range); }

private:
    uint64_t state_;
};

std::string num(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

std::string vec(double x, double y, double z) { return "( " + num(x) + " " + num(y) + " " + num(z) + " )"; }

std::string colour(dice& d) { return vec(d.below(11) / 10.0, d.below(11) / 10.0, d.below(11) / 10.0); }

// Surface attributes, now and then glass, a mirror, a pattern or a hole.
std::string finish(dice& d, bool may_remove)
{
    std::string s = " DIFF " + colour(d);
    if (d.chance(25))
        s += " TRANS " + colour(d) + " INDEX 1." + std::to_string(d.below(9) + 1);
    if (d.chance(15))
        s += " MIRROR " + colour(d);
    if (d.chance(20))
        s += " PATTERN " + std::string(d.chance(50) ? "squares" : "dots");
    if (may_remove && d.chance(35))
        s += " REMOVE " + std::string(d.chance(50) ? "squares" : "dots");
    return s;
}

std::string random_object(dice& d, int depth);

// A box around a few objects, itself sometimes holding a box; long enough
// now and then to get a hierarchy of its own.
std::string random_box(dice& d, int depth)
{
    std::string s = "BEGIN_BBOX\n";
    const int n = 1 + (d.chance(30) ? d.below(2 * static_cast<int>(hierarchy_threshold)) : d.below(3));
    for (int i = 0; i < n; ++i)
        s += random_object(d, depth + 1);
    return s + "END_BBOX\n";
}

std::string random_object(dice& d, int depth)
{
    const int kind = d.below(depth < 2 ? 7 : 6);
    const double x = d.pick(6, 7), y = d.pick(4, 5), z = d.pick(6, 8);
    switch (kind) {
    case 0:
        return "SPHERE ( POS " + vec(x, y, z) + " RADIUS " + num(d.chance(70) ? 0.5 * (1 + d.below(4)) : d.fine(2) + 2.1) +
               finish(d, true) + " )\n";
    case 1:
        return "PARALLELOGRAM ( POS " + vec(x, y, z) + " V1 " + vec(d.pick(3, 3), d.pick(2, 2), d.pick(3, 3)) +
               " V2 " + vec(d.pick(3, 3), d.pick(2, 2), d.pick(3, 3)) + finish(d, true) + " )\n";
    case 2: {
        std::string s = (d.chance(40) ? "SMOOTH_TRIANGLE ( POS " : "TRIANGLE ( POS ") + vec(x, y, z) + " V1 " +
                        vec(d.pick(3, 3), d.pick(2, 2), d.pick(3, 3)) + " V2 " +
                        vec(d.pick(3, 3), d.pick(2, 2), d.pick(3, 3));
        if (s[0] == 'S')
            for (const char* corner : {" NPOS ", " NV1 ", " NV2 "})
                s += corner + vec(d.coarse(1), d.coarse(1), d.coarse(1));
        return s + finish(d, true) + " )\n";
    }
    case 3: {
        const double inner = d.chance(50) ? 0.0 : 0.5 * d.below(3);
        return "RING ( POS " + vec(x, y, z) + " V1 " + vec(d.pick(1, 1), d.pick(1, 1), d.pick(1, 1)) + " V2 " +
               vec(d.pick(1, 1), d.pick(1, 1), d.pick(1, 1)) + " RAD_1 " + num(inner) + " RAD_2 " +
               num(inner + 0.5 + 0.5 * d.below(3)) + finish(d, true) + " )\n";
    }
    case 4: {
        std::string s = "QUADRATIC ( POS " + vec(x, y, z) + " A " + num(d.coarse(2)) + " B " + num(d.coarse(2)) +
                        " C " + num(d.coarse(2)) + " D " + num(d.coarse(2));
        if (d.chance(50))
            s += " XMIN " + num(-0.5 * d.below(5)) + " XMAX " + num(0.5 * d.below(5)) + " YMIN " +
                 num(-0.5 * d.below(5)) + " YMAX " + num(0.5 * d.below(5)) + " ZMIN " + num(-0.5 * d.below(5)) +
                 " ZMAX " + num(0.5 * d.below(5));
        if (d.chance(40))
            s += " DIR " + vec(d.coarse(1), d.coarse(1), d.coarse(1));
        return s + finish(d, true) + " )\n";
    }
    case 5:
        return "INSTANCE_OF ( NAME " + std::string(d.chance(50) ? "ball" : "pair") + " POS " + vec(x, y, z) +
               (d.chance(50) ? " SCALE " + vec(0.5 * (1 + d.below(4)), 0.5 * (1 + d.below(4)), 0.5 * (1 + d.below(4)))
                             : std::string()) +
               " )\n";
    default:
        return random_box(d, depth);
    }
}

// A scene of every kind of record: a long world, boxes (some long), a
// library, patterns with holes, glass, mirrors, two lamps, coincident copies.
std::string random_scene(uint64_t seed, int objects)
{
    dice d(seed);
    std::string s = "DEFAULT ( X_RES 33 Y_RES 21 DITHER " + std::to_string(d.below(3)) + " )\n"
                    "FILE_NAME R.TGA\n"
                    "SKY ( ZENITH ( 0.1 0.2 0.8 ) HORIZ ( 0.9 0.9 1 ) )\n";
    // a camera on the grid looking along an axis makes rays run along faces
    if (d.chance(50))
        s += "OBSERVER ( POS " + vec(d.coarse(2), d.coarse(2), -12) + " LOOKAT " + vec(d.coarse(2), d.coarse(2), 0) +
             " )\n";
    else
        s += "OBSERVER ( POS " + vec(d.fine(6), d.fine(4) + 2, -10 - d.below(5)) + " LOOKAT " +
             vec(d.fine(2), d.fine(1), d.fine(3)) + " )\n";
    s += "LAMP ( POS " + vec(d.coarse(8), 10, d.coarse(8)) + " RADIUS 1 DIST 15 )\n";
    s += "LAMP ( POS " + vec(d.fine(10), d.fine(5) + 3, -8) + " RADIUS 1 DIST 9 AMB ( 0.5 0.4 0.6 ) )\n";
    s += "PATTERN ( NAME squares X_SIZE 0.5 Y_SIZE 0.5 RECTANGLE ( START_X 0 START_Y 0 END_X 0.25 END_Y 0.25 ) )\n";
    s += "PATTERN ( NAME dots X_SIZE 0.7 Y_SIZE 0.4 CIRCLE ( RADIUS 0.15 DIFF ( 1 0 0 ) ) )\n";
    s += "BEGIN_INSTANCES\nSPHERE ( NAME ball POS ( 0 0 0 ) RADIUS 0.7 REMOVE dots )\n"
         "NAME pair BEGIN_BBOX SPHERE ( POS ( 0 0 0 ) RADIUS 0.5 ) TRIANGLE ( POS ( 0 0 0 ) V1 ( 1 0 0 ) "
         "V2 ( 0 1 0 ) REMOVE squares ) END_BBOX\nEND_INSTANCES\n";
    for (int i = 0; i < objects; ++i) {
        const std::string o = random_object(d, 0);
        s += o;
        // a coincident twin now and then: ties go to the later statement
        if (d.chance(10))
            s += o;
    }
    return s;
}

void expect_same_both_ways(const std::string& what, const std::string& scene, std::vector<std::string> args,
                           unsigned threads = 1)
{
    const run_result with = run_scene(scene, args, threads);
    // a scene that stops early would show little
    EXPECT_EQ(with.status, 0) << what << "\n" << with.out;
    args.push_back("-accel");
    args.push_back("none");
    const run_result without = run_scene(scene, args, 1);
    EXPECT_EQ(with.status, without.status) << what;
    EXPECT_EQ(with.out, without.out) << what;
    EXPECT_EQ(with.err, without.err) << what;
    EXPECT_EQ(with.files, without.files) << what;
}

TEST(ListHierarchy, every_gallery_scene_renders_the_same_bytes_without_it)
{
    for (const auto& entry : fs::directory_iterator(fs::path(LUMIVEX_SOURCE_DIR) / "scenes"))
        if (entry.path().extension() == ".scn")
            expect_same_both_ways(entry.path().filename().string(),
                                  testing::read_source_file("scenes/" + entry.path().filename().string()),
                                  {"-xres", "96", "-yres", "60"});
}

TEST(ListHierarchy, random_scenes_of_every_kind_render_the_same_bytes_without_it)
{
    for (uint64_t seed = 1; seed <= 60; ++seed)
        expect_same_both_ways("random scene " + std::to_string(seed), random_scene(seed, 20 + static_cast<int>(seed % 50)),
                              {}, seed % 4 == 0 ? 3 : 1);
}

// A camera at the origin looking along +z over an image of odd width and
// height: the middle column and row of rays have a direction component of
// exactly 0, and run along faces that lie on the axes.
std::string axis_scene(const std::string& body)
{
    return "DEFAULT ( X_RES 41 Y_RES 31 DITHER 0 )\nFILE_NAME A.TGA\n"
           "OBSERVER ( POS ( 0 0 0 ) LOOKAT ( 0 0 1 ) )\n"
           "LAMP ( POS ( 0 8 0 ) RADIUS 1 DIST 10 ) LAMP ( POS ( 0 0 20 ) RADIUS 1 DIST 10 )\n" +
           body;
}

std::string row_of(int n, const std::string& prefix, const std::string& suffix)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += prefix + num(i * 0.5) + suffix;
    return s;
}

TEST(ListHierarchy, hand_made_scenes_render_the_same_bytes_without_it)
{
    const std::string ten_faces =
        row_of(20, "PARALLELOGRAM ( POS ( 0 -1 ", " ) V1 ( 0 2 0 ) V2 ( 0 0 0.25 ) REMOVE holes )\n");
    const struct {
        const char* what;
        std::string scene;
    } cases[] = {
        {"rays along faces: walls in the plane x = 0 and boxes with a face there",
         axis_scene("PATTERN ( NAME holes X_SIZE 0.5 Y_SIZE 0.5 CIRCLE ( RADIUS 0.2 ) )\n" + ten_faces +
                    "BEGIN_BBOX\n" + row_of(24, "SPHERE ( POS ( 1 0 ", " ) RADIUS 1 )\n") + "END_BBOX\n" +
                    "BEGIN_BBOX\n" + row_of(24, "TRIANGLE ( POS ( 0 0 ", " ) V1 ( 1 0 0 ) V2 ( 0 1 0 ) )\n") +
                    "END_BBOX\n" + row_of(24, "SPHERE ( POS ( -1 0 ", " ) RADIUS 1 )\n"))},
        {"coincident surfaces: the same objects twice, in and out of boxes",
         axis_scene(row_of(12, "SPHERE ( POS ( 0 0 ", " ) RADIUS 1 DIFF ( 1 0 0 ) )\n") +
                    row_of(12, "SPHERE ( POS ( 0 0 ", " ) RADIUS 1 DIFF ( 0 1 0 ) )\n") + "BEGIN_BBOX\n" +
                    row_of(24, "PARALLELOGRAM ( POS ( -2 -2 ", " ) V1 ( 4 0 0 ) V2 ( 0 4 0 ) DIFF ( 0 0 1 ) )\n") +
                    "END_BBOX\n" +
                    row_of(12, "PARALLELOGRAM ( POS ( -2 -2 ", " ) V1 ( 4 0 0 ) V2 ( 0 4 0 ) DIFF ( 1 1 0 ) )\n"))},
        {"transparent blockers in list order between the surfaces and the lamps",
         axis_scene("SPHERE ( POS ( 0 -1003 0 ) RADIUS 1000 )\n" +
                    row_of(16, "SPHERE ( POS ( 0.2 1 ", " ) RADIUS 0.3 TRANS ( 0.6 0.9 0.3 ) INDEX 1 )\n") +
                    row_of(4, "SPHERE ( POS ( -0.3 2 ", " ) RADIUS 0.2 TRANS ( 0.05 0.05 0.05 ) )\n") +
                    row_of(12, "RING ( POS ( 0 4 ", " ) V1 ( 1 0 0 ) V2 ( 0 0 1 ) RAD_1 0.1 RAD_2 0.8 "
                                                   "TRANS ( 0.9 0.2 0.9 ) INDEX 1 )\n"))},
        {"holes behind the camera: flat shapes with REMOVE on both sides of the origin",
         axis_scene("PATTERN ( NAME holes X_SIZE 0.3 Y_SIZE 0.3 RECTANGLE ( START_X 0 START_Y 0 END_X 0.1 END_Y "
                    "0.2 ) )\n" +
                    row_of(20, "PARALLELOGRAM ( POS ( -3 -3 -", " ) V1 ( 6 0 0 ) V2 ( 0 6 0.5 ) REMOVE holes )\n") +
                    row_of(20, "TRIANGLE ( POS ( -3 -3 ", " ) V1 ( 6 0 0.2 ) V2 ( 0 6 0 ) REMOVE holes )\n"))},
        {"huge and degenerate records: unbounded quadrics, parallel edges, giant spheres",
         axis_scene("PATTERN ( NAME holes X_SIZE 0.5 Y_SIZE 0.5 CIRCLE ( RADIUS 0.2 ) )\n"
                    "QUADRATIC ( POS ( 0 -2 0 ) A 0 B 1 C 0 D 0 XMIN -1e30 XMAX 1e30 YMIN -1 YMAX 1 ZMIN -1e30 "
                    "ZMAX 1e30 REMOVE holes )\n"
                    "QUADRATIC ( POS ( 0 0 9 ) A 1 B 1 C 1 D 1e40 XMIN -1e300 XMAX 1e300 YMIN -1e300 YMAX 1e300 "
                    "ZMIN -1e300 ZMAX 1e300 DIR ( 1 1 0 ) )\n"
                    "PARALLELOGRAM ( POS ( -1 -1 5 ) V1 ( 1 1 0 ) V2 ( 2 2 0 ) )\n"
                    "TRIANGLE ( POS ( -1 -1 5 ) V1 ( 1 1 1e-13 ) V2 ( 1 1 0 ) REMOVE holes )\n"
                    "SPHERE ( POS ( 0 0 1e25 ) RADIUS 1e25 )\n"
                    "SPHERE ( POS ( 1e300 0 0 ) RADIUS 1e300 )\n" +
                    row_of(20, "SPHERE ( POS ( 0.3 0.2 ", " ) RADIUS 0.2 )\n"))},
        {"a long list of small objects",
         random_scene(1234, 400)},
    };
    for (const auto& c : cases)
        expect_same_both_ways(c.what, c.scene, {});
}

// The world of a scene, read and prepared as a run prepares it.
struct prepared_scene {
    explicit prepared_scene(const std::string& text)
    {
        set_defaults(g);
        std::istringstream in(text);
        std::ostringstream warnings;
        read_scene(g, arena, in, warnings);
        extent_pass(g.scene.world);
        prepare_pass(g.scene.world);
        hierarchy = build_scene_hierarchy(g.scene.world);
    }
    global_info g;
    record_arena arena;
    scene_hierarchy hierarchy;
};

// What one search gives: the object, the distance, the filter, the state
// left behind, the counts and the fatal stop, if any.
struct search_outcome {
    const object* result = nullptr;
    double dist = 0.0;
    light_filter filter{1.0, 1.0, 1.0};
    const object* hit_object = nullptr;
    int16_t hit_stop = 0;
    statistics stats{};
    fatal_stop stop{0, 0};
};

search_outcome search(const global_info& g, const scene_hierarchy* hierarchy, const object& ray, int16_t shadow)
{
    trace_context ctx(g);
    ctx.hierarchy = hierarchy;
    search_outcome o;
    // state left over from an earlier search must not matter
    ctx.hit_stop = 1;
    ctx.hit_object = g.scene.world;
    try {
        o.result = nearest_hit(ctx, g.scene.world, ray, o.dist, shadow, shadow != 0 ? &o.filter : nullptr);
    } catch (const fatal_stop& stop) {
        o.stop = stop;
    }
    o.hit_object = ctx.hit_object;
    o.hit_stop = ctx.hit_stop;
    o.stats = ctx.stats;
    return o;
}

// Bit for bit, NaN included.
bool same_real(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The walk of every record against the search through the scene's hierarchy.
void expect_same_search(const prepared_scene& scene, const object& ray, int16_t shadow, const std::string& what)
{
    const search_outcome a = search(scene.g, nullptr, ray, shadow);
    const search_outcome b = search(scene.g, &scene.hierarchy, ray, shadow);
    ASSERT_EQ(a.result, b.result) << what;
    ASSERT_TRUE(same_real(a.dist, b.dist)) << what << ": " << a.dist << " " << b.dist;
    ASSERT_TRUE(same_real(a.filter.red, b.filter.red) && same_real(a.filter.green, b.filter.green) &&
                same_real(a.filter.blue, b.filter.blue))
        << what;
    ASSERT_EQ(a.hit_object, b.hit_object) << what;
    ASSERT_EQ(a.hit_stop, b.hit_stop) << what;
    ASSERT_EQ(a.stop.kind, b.stop.kind) << what;
    ASSERT_EQ(a.stop.location, b.stop.location) << what;
    if (a.stop.kind == 0) {
        ASSERT_EQ(a.stats.stat_intersect_tests, b.stats.stat_intersect_tests) << what;
        ASSERT_EQ(a.stats.stat_object_hits, b.stats.stat_object_hits) << what;
        ASSERT_EQ(a.stats.stat_bbox_hits, b.stats.stat_bbox_hits) << what;
        ASSERT_EQ(a.stats.stat_pattern_checks, b.stats.stat_pattern_checks) << what;
    }
}

// Rays of every awkward sort: from grid points and from far away, along the
// axes, with components of exactly 0, of 0.0005 (parallel to a box's faces
// by its own rule), tiny, huge, zero, infinite and NaN.
object awkward_ray(dice& d)
{
    object ray{};
    ray.type = RAY;
    const double far = d.chance(10) ? 1e6 : 1.0;
    ray.loc = {d.pick(8, 9) * far, d.pick(6, 6), d.pick(8, 12) * far};
    double c[3];
    for (double& v : c) {
        switch (d.below(9)) {
        case 0: v = 0.0; break;
        case 1: v = d.chance(50) ? 0.0005 : -0.0005; break;
        case 2: v = d.chance(50) ? 1e-150 : -3e-250; break;
        case 3: v = d.coarse(2); break;
        default: v = d.fine(1.5); break;
        }
    }
    ray.vect1 = {c[0], c[1], c[2]};
    switch (d.below(40)) {
    case 0: ray.vect1 = {0, 0, 0}; break;
    case 1: ray.vect1.x = std::numeric_limits<double>::infinity(); break;
    case 2: ray.loc.y = std::numeric_limits<double>::quiet_NaN(); break;
    case 3: ray.vect1 = {ray.vect1.x * 1e25, ray.vect1.y * 1e25, 1e25}; break;
    case 4: ray.vect1 = {1e-22, 0, -1e-23}; break;
    default: break;
    }
    return ray;
}

// Random scenes of the seeds from first to last, each searched by rays of
// every awkward sort, as camera rays and as shadow rays.
void expect_random_searches_match(uint64_t first, uint64_t last)
{
    for (uint64_t seed = first; seed <= last; ++seed) {
        prepared_scene scene(random_scene(seed, 30 + static_cast<int>(seed % 40)));
        dice d(seed);
        for (int i = 0; i < 3000; ++i) {
            const object ray = awkward_ray(d);
            const std::string what = "scene " + std::to_string(seed) + ", ray " + std::to_string(i);
            expect_same_search(scene, ray, 0, what);
            expect_same_search(scene, ray, 1, what + " (shadow)");
        }
    }
}

TEST(ListHierarchy, every_search_gives_what_the_walk_of_every_record_gives)
{
    expect_random_searches_match(100, 129);
}

// The box test of processors without the wide registers, which the default
// form of this one replaces.
TEST(ListHierarchy, the_baseline_box_test_gives_what_the_walk_gives)
{
    struct baseline_while_alive {
        baseline_while_alive() { use_baseline_box_test(true); }
        ~baseline_while_alive() { use_baseline_box_test(false); }
        baseline_while_alive(const baseline_while_alive&) = delete;
        baseline_while_alive& operator=(const baseline_while_alive&) = delete;
    } baseline;
    expect_random_searches_match(100, 109);
}

// Rays that graze: tangent to spheres within a few units in the last place,
// through the corners of flat shapes, from near and from very far.
TEST(ListHierarchy, grazing_rays_from_near_and_far_give_what_the_walk_gives)
{
    std::string body;
    dice d(5);
    for (int i = 0; i < 12; ++i) {
        body += "SPHERE ( POS " + vec(d.fine(5), d.fine(3), d.fine(5) + 10) + " RADIUS " + num(0.3 + d.below(5) * 0.4) +
                " )\n";
        body += "TRIANGLE ( POS " + vec(d.fine(5), d.fine(3), d.fine(5) + 10) + " V1 " +
                vec(d.fine(2), d.fine(2), d.fine(2)) + " V2 " + vec(d.fine(2), d.fine(2), d.fine(2)) +
                " REMOVE holes )\n";
    }
    prepared_scene scene(axis_scene("PATTERN ( NAME holes X_SIZE 0.5 Y_SIZE 0.5 CIRCLE ( RADIUS 0.2 ) )\n" + body));
    int n = 0;
    for (const object* o = scene.g.scene.world; o != nullptr; o = o->next) {
        for (double far : {3.0, 1e4, 1e7, 1e12}) {
            for (double f : {1 - 1e-7, 1 - 1e-12, 1.0, 1 + 1e-15, 1 + 1e-12, 1 + 1e-9, 1 + 1e-7}) {
                object ray{};
                ray.type = RAY;
                const vector from{d.fine(1) * far, d.fine(1) * far, -far};
                // a sphere's tangent point seen along x, or a flat shape's far corner
                vector target = o->loc;
                if (o->type == SPHERE)
                    target.x += o->vect1.x * f;
                else
                    target = {o->loc.x + o->vect1.x * f, o->loc.y + o->vect1.y * f, o->loc.z + o->vect1.z * f};
                ray.loc = from;
                ray.vect1 = {target.x - from.x, target.y - from.y, target.z - from.z};
                if (o->type == SPHERE)
                    ray.vect1.x = 0.0;
                const std::string what = "grazing ray " + std::to_string(n++);
                expect_same_search(scene, ray, 0, what);
                expect_same_search(scene, ray, 1, what + " (shadow)");
            }
        }
    }
}

// Flat shapes seen through a nearly degenerate projection, as the faces of a
// fine height field are: a first minor or a first edge component thousands to
// a million times smaller than the edges.  Each gets a box, and rays through
// their corners and along their edges, from near and far, give what the walk
// gives.
TEST(ListHierarchy, ill_conditioned_flat_shapes_get_boxes_and_give_what_the_walk_gives)
{
    std::string body;
    dice d(11);
    for (int i = 0; i < 24; ++i) {
        const double thin = std::pow(10.0, -2.5 - 0.25 * d.below(13)) * (d.chance(50) ? 1 : -1);
        const vector at{d.fine(4), d.fine(3), d.fine(4) + 10};
        // the edges' x-y projections nearly parallel, or the second edge nearly without x
        const std::string edges = d.chance(50) ? vec(1, 0.5, d.fine(0.5)) + " V2 " + vec(0.5, 0.25 + thin, 1)
                                               : vec(0.3, 1, 0.2) + " V2 " + vec(30 * thin, 0.2, 1);
        body += std::string(d.chance(50) ? "TRIANGLE" : "PARALLELOGRAM") + " ( POS " + vec(at.x, at.y, at.z) +
                " V1 " + edges + " )\n";
    }
    prepared_scene scene(axis_scene(body));
    ASSERT_EQ(scene.hierarchy.lists.size(), 1u);
    EXPECT_TRUE(scene.hierarchy.lists[0].always_tested.empty());
    int n = 0;
    for (const object* o = scene.g.scene.world; o != nullptr; o = o->next) {
        if (o->type != TRIANGLE && o->type != PARALLELOGRAM)
            continue;
        for (double far : {3.0, 1e4, 1e8}) {
            for (double f : {-1e-9, 0.0, 1e-12, 1e-9, 1e-7, 0.5}) {
                for (const vector& edge : {o->vect1, o->vect2}) {
                    object ray{};
                    ray.type = RAY;
                    const vector from{d.fine(1) * far, d.fine(1) * far, -far};
                    // a point on an edge, or just beyond its far corner
                    const double s = f == 0.5 ? 0.5 : 1.0 + f;
                    const vector target{o->loc.x + edge.x * s, o->loc.y + edge.y * s, o->loc.z + edge.z * s};
                    ray.loc = from;
                    ray.vect1 = {target.x - from.x, target.y - from.y, target.z - from.z};
                    const std::string what = "ray " + std::to_string(n++) + " at shape of minor " + num(o->pre_a);
                    expect_same_search(scene, ray, 0, what);
                    expect_same_search(scene, ray, 1, what + " (shadow)");
                }
            }
        }
    }
}

TEST(ListHierarchy, the_scene_guide_gives_the_length_from_which_lists_get_one)
{
    const std::string guide = testing::read_source_file("docs/scene-language.md");
    const std::string claim = "hierarchy of boxes of its own over every list of ";
    const std::size_t at = guide.find(claim);
    ASSERT_NE(at, std::string::npos) << "docs/scene-language.md no longer says which lists get a hierarchy";
    EXPECT_EQ(std::stoul(guide.substr(at + claim.size())), hierarchy_threshold);
}

TEST(ListHierarchy, long_lists_get_one_and_short_lists_and_odd_records_are_walked)
{
    const int n = static_cast<int>(hierarchy_threshold);
    prepared_scene scene(axis_scene(row_of(n - 2, "SPHERE ( POS ( 0 0 ", " ) RADIUS 0.2 )\n") +
                                    "BEGIN_BBOX\n" + row_of(n - 1, "SPHERE ( POS ( 1 0 ", " ) RADIUS 0.2 )\n") +
                                    "END_BBOX\nSPHERE ( POS ( 0 0 0 ) RADIUS 1e30 )\n"));
    ASSERT_EQ(scene.hierarchy.lists.size(), 2u);
    const scene_list& world = scene.hierarchy.lists[0];
    EXPECT_FALSE(world.in_order);
    EXPECT_EQ(world.records.size(), hierarchy_threshold);
    // the giant sphere is the first record: no box can hold it
    EXPECT_EQ(world.always_tested, std::vector<uint32_t>{0});
    EXPECT_EQ(world.contents[1], 1);
    EXPECT_TRUE(scene.hierarchy.lists[1].in_order);
    EXPECT_EQ(scene.hierarchy.long_lists, 1u);
}

// The same wide node, and below it the same tree, in two hierarchies whose
// nodes may lie in different places of their arrays.
void expect_same_tree(const scene_list& a, uint32_t at_a, const scene_list& b, uint32_t at_b, int& leaves)
{
    const wide_node& x = a.wide[at_a];
    const wide_node& y = b.wide[at_b];
    for (int lane = 0; lane < wide_lanes; ++lane) {
        for (int axis = 0; axis < 3; ++axis)
            ASSERT_TRUE(x.lower[axis][lane] == y.lower[axis][lane] && x.upper[axis][lane] == y.upper[axis][lane]);
        ASSERT_EQ(x.count[lane], y.count[lane]);
        ASSERT_TRUE(x.t_from[lane] == y.t_from[lane] || (std::isnan(x.t_from[lane]) && std::isnan(y.t_from[lane])));
        ASSERT_EQ(x.holds_boxes[lane], y.holds_boxes[lane]);
        if (x.count[lane] != 0) {
            ++leaves;
            ASSERT_TRUE(std::equal(a.leaf_records.begin() + x.child[lane],
                                   a.leaf_records.begin() + x.child[lane] + x.count[lane],
                                   b.leaf_records.begin() + y.child[lane]));
        } else if (x.lower[0][lane] <= x.upper[0][lane]) {
            expect_same_tree(a, x.child[lane], b, y.child[lane], leaves);
        }
    }
}

// Below the wide node at: every lane's box holds the boxes of the lanes of
// its wide node, and each leaf's entries are counted in seen.
void expect_sound_tree(const scene_list& list, uint32_t at, std::vector<int>& seen)
{
    const wide_node& w = list.wide[at];
    for (int lane = 0; lane < wide_lanes; ++lane) {
        if (w.count[lane] != 0) {
            for (uint32_t k = 0; k < w.count[lane]; ++k)
                seen.at(list.leaf_records.at(w.child[lane] + k))++;
            continue;
        }
        if (!(w.lower[0][lane] <= w.upper[0][lane]))
            continue;
        const wide_node& below = list.wide.at(w.child[lane]);
        for (int inner = 0; inner < wide_lanes; ++inner) {
            for (int axis = 0; axis < 3; ++axis) {
                if (below.lower[axis][inner] <= below.upper[axis][inner]) {
                    ASSERT_TRUE(w.lower[axis][lane] <= below.lower[axis][inner] &&
                                below.upper[axis][inner] <= w.upper[axis][lane]);
                }
            }
        }
        expect_sound_tree(list, w.child[lane], seen);
    }
}

// A list long enough that its build shares out both the summing of its top
// nodes and the parts below them, and lays out its wide nodes in subtrees
// side by side: every record but the unbounded one is in exactly one leaf,
// and built in turn, with its jobs run backwards, and on threads, it is the
// same tree.
TEST(ListHierarchy, a_build_shared_out_in_any_order_gives_the_same_tree)
{
    dice d(77);
    std::string text = "SPHERE ( POS ( 0 0 0 ) RADIUS 1e30 )\n";
    for (int i = 0; i < 70000; ++i)
        text += "SPHERE ( POS " + vec(d.fine(50), d.fine(50), d.fine(50)) + " RADIUS " + num(0.01 + d.fine(0.005)) + " )\n";
    const prepared_scene scene(text);
    const scene_list& in_turn = scene.hierarchy.lists[0];
    ASSERT_FALSE(in_turn.wide.empty());
    std::vector<int> seen(in_turn.records.size());
    expect_sound_tree(in_turn, 0, seen);
    // the list runs from the last record given to the first
    EXPECT_EQ(in_turn.always_tested, std::vector<uint32_t>{70000});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 70000);
    EXPECT_EQ(seen.back(), 0);
    const parallel_jobs backwards = [](std::size_t count, const std::function<void(std::size_t)>& job) {
        for (std::size_t i = count; i-- > 0;)
            job(i);
    };
    thread_pool pool(4);
    const parallel_jobs on_threads = [&pool](std::size_t count, const std::function<void(std::size_t)>& job) {
        pool.run_indexed(count, job);
    };
    for (const parallel_jobs& run_jobs : {backwards, on_threads}) {
        const scene_hierarchy shared = build_scene_hierarchy(scene.g.scene.world, run_jobs);
        ASSERT_EQ(shared.lists.size(), scene.hierarchy.lists.size());
        const scene_list& list = shared.lists[0];
        EXPECT_EQ(list.wide.size(), in_turn.wide.size());
        EXPECT_EQ(list.always_tested, in_turn.always_tested);
        int leaves = 0;
        expect_same_tree(in_turn, 0, list, 0, leaves);
        EXPECT_GT(leaves, 10000);
    }
}

TEST(ListHierarchy, the_option_and_the_run_option_both_turn_it_off)
{
    const std::string scene = random_scene(77, 40);
    const run_result by_option = run_scene(scene, {"-accel", "none"});
    run_options options;
    options.hierarchy = false;
    const run_result in_process = run_scene(scene, {}, options);
    EXPECT_EQ(in_process.status, by_option.status);
    EXPECT_EQ(in_process.out, by_option.out);
    EXPECT_EQ(in_process.files, by_option.files);
    // the default by name, and any other value refused before the scene is read
    EXPECT_EQ(run_scene(scene, {"-accel", "hierarchy"}).files, by_option.files);
    const run_result wrong = run_scene(scene, {"-accel", "fast"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("Fatal error code 20: illegal parameter"), std::string::npos);
}

} // namespace
} // namespace lumivex
