#include "trace/hierarchy_search.h"

#include "geometry/search_box.h"
#include "trace/nearest_hit.h"
#include "trace/surface_patterns.h"
#include "trace/trace_context.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace lumivex {

namespace {

// A ray whose direction is shorter than this on every axis takes the walk.
constexpr double shortest_direction = 1e-20;

// A direction component below this moves the ray less than 1e-159 across
// any box a served record can have (at most 4e40 along the ray): the axis
// counts as parallel, and the absolute padding covers the drift.
constexpr double parallel_component = 1e-200;

// The slab rule of bbox_intersect: a direction component below this makes
// the box's test look only at the origin on that axis.
constexpr double box_parallel_component = hit_epsilon;

constexpr double infinity = std::numeric_limits<double>::infinity();

// What the box tests of one search need to know of its ray.
struct ray_probe {
    double origin[3];
    double inverse[3];             // 1 / direction, 0 on a parallel axis
    bool parallel[3];              // the direction practically 0 on the axis
    bool box_parallel[3];          // bbox_intersect's own parallel rule applies
    bool any_box_parallel;
    // With no axis parallel, every node's slabs are tested at once, by the
    // slab test of the processor's widest form.
    bool slabs_at_once;
    double margin;                 // the padding that the origin's size adds
    // the origin moved by the margin away from the lower faces of a box and
    // away from its upper ones, so that the margin is added once per ray;
    // the rounding of the moved origin lies far inside the padding
    double lower_origin[3];
    double upper_origin[3];
};

// False for a ray the hierarchy does not serve: a coordinate not finite or
// too large, or a direction practically zero.
bool make_probe(const object& ray, ray_probe& p)
{
    if (!moderate(ray.loc) || !moderate(ray.vect1) || !(largest_magnitude(ray.vect1) >= shortest_direction))
        return false;
    const double direction[3] = {ray.vect1.x, ray.vect1.y, ray.vect1.z};
    p.origin[0] = ray.loc.x;
    p.origin[1] = ray.loc.y;
    p.origin[2] = ray.loc.z;
    p.margin = relative_padding * largest_magnitude(ray.loc);
    for (int a = 0; a < 3; ++a) {
        p.lower_origin[a] = p.origin[a] + p.margin;
        p.upper_origin[a] = p.origin[a] - p.margin;
    }
    // Nearly every ray runs along no axis, by either rule: then no flag is
    // set, without a test of each.
    const double shortest =
        std::min(std::fabs(direction[0]), std::min(std::fabs(direction[1]), std::fabs(direction[2])));
    static_assert(parallel_component < box_parallel_component);
    if (shortest >= box_parallel_component) {
        for (int a = 0; a < 3; ++a) {
            p.parallel[a] = false;
            p.box_parallel[a] = false;
            p.inverse[a] = 1.0 / direction[a];
        }
        p.any_box_parallel = false;
        p.slabs_at_once = true;
        return true;
    }
    bool any_parallel = false;
    bool any_box_parallel = false;
    for (int a = 0; a < 3; ++a) {
        const double d = direction[a];
        const bool parallel = std::fabs(d) < parallel_component;
        p.parallel[a] = parallel;
        p.inverse[a] = parallel ? 0.0 : 1.0 / d;
        p.box_parallel[a] = std::fabs(d) < box_parallel_component;
        any_parallel |= parallel;
        any_box_parallel |= p.box_parallel[a];
    }
    p.any_box_parallel = any_box_parallel;
    p.slabs_at_once = !any_parallel;
    return true;
}

// One lane of a wide node as doubles: its box and where along the ray its
// hits start to matter.
struct lane_box {
    double lower[3];
    double upper[3];
    double t_from;
};

lane_box lane_of(const wide_node& w, int lane)
{
    lane_box b;
    for (int a = 0; a < 3; ++a) {
        b.lower[a] = w.lower[a][lane];
        b.upper[a] = w.upper[a][lane];
    }
    b.t_from = w.t_from[lane];
    return b;
}

bool empty_lane(const wide_node& w, int lane) { return w.lower[0][lane] > w.upper[0][lane]; }

// Does the ray's line meet the box (widened by the origin's margin) at some
// t from t_from on?  Axes in box_rule take bbox_intersect's view: only the
// origin is looked at there, as on an axis the ray runs parallel to.
bool meets(const ray_probe& p, const lane_box& n, double t_from, const bool* box_rule)
{
    double enter = t_from;
    double leave = infinity;
    for (int a = 0; a < 3; ++a) {
        const double lo = n.lower[a] - p.margin;
        const double hi = n.upper[a] + p.margin;
        if (p.parallel[a] || (box_rule != nullptr && box_rule[a])) {
            if (p.origin[a] < lo || p.origin[a] > hi)
                return false;
            continue;
        }
        double t1 = (lo - p.origin[a]) * p.inverse[a];
        double t2 = (hi - p.origin[a]) * p.inverse[a];
        if (t1 > t2)
            std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave)
            return false;
    }
    return true;
}

// Which lanes of the wide node the ray's line (or ray) passes through, as
// bits, for a ray with no parallel axis: the slabs of all four at once,
// without a branch.  Each form is a class made once a search from the
// probe, holding the ray's terms as its test wants them.  The vector forms
// and the portable one compute the same values.
//
// The baseline forms take per axis the row of faces the ray meets first and
// the row it leaves by, as byte offsets into a wide node, so that a node's
// test picks its rows without a branch, each with the origin moved away
// from it.
struct faces_by_direction {
    uint32_t near_row[3];
    uint32_t far_row[3];
    double near_origin[3];
    double far_origin[3];
    double inverse[3];

    explicit faces_by_direction(const ray_probe& p)
    {
        for (int a = 0; a < 3; ++a) {
            const bool near_is_lower = p.inverse[a] >= 0.0;
            near_row[a] = row_offset(near_is_lower, a);
            far_row[a] = row_offset(!near_is_lower, a);
            near_origin[a] = near_is_lower ? p.lower_origin[a] : p.upper_origin[a];
            far_origin[a] = near_is_lower ? p.upper_origin[a] : p.lower_origin[a];
            inverse[a] = p.inverse[a];
        }
    }

    // Where the row of one axis of a node's lower or upper faces starts.
    static uint32_t row_offset(bool lower, int axis)
    {
        return static_cast<uint32_t>((lower ? offsetof(wide_node, lower) : offsetof(wide_node, upper)) +
                                     static_cast<std::size_t>(axis) * sizeof(float[wide_lanes]));
    }

    // The row of faces at an offset into the node.
    static const float* row_at(const wide_node& w, uint32_t offset)
    {
        return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(&w) + offset);
    }
};

#ifdef __SSE2__
// Four floats of a lane row as two pairs of doubles.
[[gnu::always_inline]] inline void load_lanes(const float* row, __m128d& lanes_01, __m128d& lanes_23)
{
    const __m128 v = _mm_loadu_ps(row);
    lanes_01 = _mm_cvtps_pd(v);
    lanes_23 = _mm_cvtps_pd(_mm_movehl_ps(v, v));
}

struct slab_test_sse2 : faces_by_direction {
    using faces_by_direction::faces_by_direction;

    [[gnu::always_inline]] unsigned met(const wide_node& w) const
    {
        __m128d enter_01, enter_23;
        load_lanes(w.t_from, enter_01, enter_23);
        __m128d leave_01 = _mm_set1_pd(infinity);
        __m128d leave_23 = leave_01;
        for (int a = 0; a < 3; ++a) {
            __m128d near_01, near_23, far_01, far_23;
            load_lanes(row_at(w, near_row[a]), near_01, near_23);
            load_lanes(row_at(w, far_row[a]), far_01, far_23);
            const __m128d near = _mm_set1_pd(near_origin[a]);
            const __m128d far = _mm_set1_pd(far_origin[a]);
            const __m128d inv = _mm_set1_pd(inverse[a]);
            enter_01 = _mm_max_pd(enter_01, _mm_mul_pd(_mm_sub_pd(near_01, near), inv));
            enter_23 = _mm_max_pd(enter_23, _mm_mul_pd(_mm_sub_pd(near_23, near), inv));
            leave_01 = _mm_min_pd(leave_01, _mm_mul_pd(_mm_sub_pd(far_01, far), inv));
            leave_23 = _mm_min_pd(leave_23, _mm_mul_pd(_mm_sub_pd(far_23, far), inv));
        }
        const unsigned met_01 = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(enter_01, leave_01)));
        const unsigned met_23 = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(enter_23, leave_23)));
        return met_01 | met_23 << 2;
    }
};

// The same test with all four lanes in one register: one conversion a row
// instead of two and a shuffle, and the ray's terms spread over the lanes
// once a search rather than once a node.  Both faces of an axis are taken,
// each with the origin moved away from it, and the nearer of the two
// crossings is where the ray enters the slab: the very values the choice of
// faces by the ray's direction gives, since the crossings keep their order
// through every rounding, so the same bits.  A lane that holds nothing
// starts from a NaN, which each step keeps, and is never met.
struct slab_test_avx {
    __m256d lower_origin[3], upper_origin[3], inverse[3];

    [[gnu::target("avx")]] explicit slab_test_avx(const ray_probe& p)
    {
        for (int a = 0; a < 3; ++a) {
            lower_origin[a] = _mm256_broadcast_sd(&p.lower_origin[a]);
            upper_origin[a] = _mm256_broadcast_sd(&p.upper_origin[a]);
            inverse[a] = _mm256_broadcast_sd(&p.inverse[a]);
        }
    }

    [[gnu::target("avx")]] unsigned met(const wide_node& w) const
    {
        __m256d enter = _mm256_cvtps_pd(_mm_loadu_ps(w.t_from));
        __m256d leave = _mm256_set1_pd(infinity);
        for (int a = 0; a < 3; ++a) {
            const __m256d lower = _mm256_cvtps_pd(_mm_loadu_ps(w.lower[a]));
            const __m256d upper = _mm256_cvtps_pd(_mm_loadu_ps(w.upper[a]));
            const __m256d t_lower = _mm256_mul_pd(_mm256_sub_pd(lower, lower_origin[a]), inverse[a]);
            const __m256d t_upper = _mm256_mul_pd(_mm256_sub_pd(upper, upper_origin[a]), inverse[a]);
            // max and min give back their second operand where either is a NaN
            enter = _mm256_max_pd(_mm256_min_pd(t_lower, t_upper), enter);
            leave = _mm256_min_pd(leave, _mm256_max_pd(t_lower, t_upper));
        }
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(enter, leave, _CMP_LE_OQ)));
    }
};

#else
struct slab_test_portable : faces_by_direction {
    using faces_by_direction::faces_by_direction;

    unsigned met(const wide_node& w) const
    {
        double enter[wide_lanes];
        double leave[wide_lanes];
        for (int lane = 0; lane < wide_lanes; ++lane) {
            enter[lane] = w.t_from[lane];
            leave[lane] = infinity;
        }
        for (int a = 0; a < 3; ++a) {
            const float* near = row_at(w, near_row[a]);
            const float* far = row_at(w, far_row[a]);
            for (int lane = 0; lane < wide_lanes; ++lane) {
                const double t_near = (static_cast<double>(near[lane]) - near_origin[a]) * inverse[a];
                const double t_far = (static_cast<double>(far[lane]) - far_origin[a]) * inverse[a];
                enter[lane] = enter[lane] > t_near ? enter[lane] : t_near;
                leave[lane] = leave[lane] < t_far ? leave[lane] : t_far;
            }
        }
        unsigned met = 0;
        for (int lane = 0; lane < wide_lanes; ++lane)
            met |= (enter[lane] <= leave[lane] ? 1u : 0u) << lane;
        return met;
    }
};

#endif

// Could the intersect of some record below a lane report a hit that the
// walk looks at?  Objects: where the ray (or, from t_from, its line)
// passes through the lane's box.  Boxes: also where bbox_intersect's
// parallel rule accepts them.  Empty lanes are never met.  The slab test
// serves rays without a parallel axis; rays with one, and box records met
// by their own rule, take the box's test lane by lane.
template <class Slab>
[[gnu::always_inline]] inline unsigned lanes_met_lane_by_lane(const ray_probe& p, const Slab& slab, const wide_node& w)
{
    unsigned met = 0;
    if (p.slabs_at_once) {
        met = slab.met(w);
    } else {
        for (int lane = 0; lane < wide_lanes; ++lane) {
            if (empty_lane(w, lane))
                continue;
            const lane_box b = lane_of(w, lane);
            if (meets(p, b, b.t_from, nullptr))
                met |= 1u << lane;
        }
    }
    if (p.any_box_parallel) {
        for (int lane = 0; lane < wide_lanes; ++lane)
            if (w.holds_boxes[lane] != 0 && (met & 1u << lane) == 0 && meets(p, lane_of(w, lane), 0.0, p.box_parallel))
                met |= 1u << lane;
    }
    return met;
}

// A ray meets few leaves: their few positions are ordered by an insertion
// sort, cheaper than std::sort's set-up for so few; std::sort takes longer
// runs.  The positions are distinct, so either gives the same order.
constexpr std::ptrdiff_t insertion_sort_limit = 32;

[[gnu::always_inline]] inline void sort_candidates(uint32_t* first, uint32_t* last)
{
    const std::ptrdiff_t n = last - first;
    if (n > insertion_sort_limit) {
        std::sort(first, last);
        return;
    }
    // most rays meet a record or two
    if (n == 2) {
        if (first[0] > first[1])
            std::swap(first[0], first[1]);
        return;
    }
    for (uint32_t* i = first + (n != 0 ? 1 : 0); i < last; ++i) {
        const uint32_t v = *i;
        uint32_t* j = i;
        for (; j != first && j[-1] > v; --j)
            *j = j[-1];
        *j = v;
    }
}

// Makes room for at least extra more positions after last in out, whose
// size is the room the candidates have; last follows the move.
[[gnu::noinline]] uint32_t* grow_candidates(std::vector<uint32_t>& out, uint32_t* last, std::size_t extra)
{
    const std::size_t used = static_cast<std::size_t>(last - out.data());
    out.resize(std::max(2 * out.size(), used + extra + 64));
    return out.data() + used;
}

// The lanes of a wide node that lead to a node of their own, among those
// met: a lane met holds something, and a count of 0 then marks an inner one.
[[gnu::always_inline]] inline unsigned inner_lanes(const wide_node& w, unsigned met)
{
#ifdef __SSE2__
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.count));
    const __m128i none = _mm_cmpeq_epi32(counts, _mm_setzero_si128());
    return met & static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(none)));
#else
    unsigned inner = 0;
    for (int lane = 0; lane < wide_lanes; ++lane)
        inner |= (w.count[lane] == 0 ? 1u : 0u) << lane;
    return met & inner;
#endif
}

// The walk of a list's wide nodes: every lane met leads to a node, to be
// visited, or to a leaf, whose one or two positions are written out as a
// pair (a loop made vector-wide spends more on choosing its path than on the
// copy), those of a larger leaf one by one; the lanes are tested lane by lane
// where the slab test alone does not serve.  The leaves of a node are
// written before its inner lanes are looked at, and the first inner lane is
// visited next, straight from its address, while the others wait on a
// stack: most nodes lead on to one.
// The whole size of out is room to write in, checked once a leaf rather
// than once a position; the room for the records tested by every search is
// kept free at its end.
template <class Slab, bool lane_by_lane>
[[gnu::always_inline]] inline uint32_t* walk_wide_nodes(const scene_list& list, const ray_probe& p, const Slab& slab,
                                                        std::vector<uint32_t>& out, uint32_t* last)
{
    const std::size_t always = list.always_tested.size();
    uint32_t* room_end = out.data() + out.size() - always;
    const wide_node* const nodes = list.wide.data();
    const uint32_t* const leaf_records = list.leaf_records.data();
    // the nodes still to visit, by address: found once, when pushed
    const wide_node* pending[wide_lanes * deepest_node + 4];
    int top = 0;
    const wide_node* node = nodes;
    for (;;) {
        const wide_node& w = *node;
        const unsigned met = lane_by_lane ? lanes_met_lane_by_lane(p, slab, w) : slab.met(w);
        const unsigned inner = inner_lanes(w, met);
        for (unsigned leaves = met ^ inner; leaves != 0; leaves &= leaves - 1) {
            const int lane = __builtin_ctz(leaves);
            const uint32_t count = w.count[lane];
            if (static_cast<std::size_t>(room_end - last) < count + 1) {
                last = grow_candidates(out, last, always + count + 1);
                room_end = out.data() + out.size() - always;
            }
            const uint32_t* records = leaf_records + w.child[lane];
            if (count <= 2) {
                // a pair copied whole, however many it holds, without a branch on it
                last[0] = records[0];
                last[1] = records[1];
                last += count;
                continue;
            }
            for (uint32_t i = 0; i < count; ++i)
                *last++ = records[i];
        }
        if (inner == 0) {
            if (top == 0)
                break;
            node = pending[--top];
            continue;
        }
        node = nodes + w.child[__builtin_ctz(inner)];
        // a large list's nodes lie far apart: the load of one starts when
        // it is pushed, not when it is taken
        for (unsigned later = inner & (inner - 1); later != 0; later &= later - 1) {
            const wide_node* below = nodes + w.child[__builtin_ctz(later)];
            __builtin_prefetch(below);
            pending[top++] = below;
        }
    }
    return last;
}

// Room for this many candidates is made before a list's walk starts.
constexpr std::size_t first_room = 16;

// Writes the list positions of every record the ray may hit, in list order,
// from out[begin] on, and returns where they end.
template <class Slab>
[[gnu::always_inline]] inline std::size_t collect_candidates(const scene_list& list, const ray_probe& p,
                                                             const Slab& slab, std::vector<uint32_t>& out,
                                                             std::size_t begin)
{
    const std::size_t always = list.always_tested.size();
    if (out.size() < begin + always + first_room)
        grow_candidates(out, out.data() + begin, always + first_room);
    uint32_t* last = out.data() + begin;
    if (!list.wide.empty()) {
        if (p.slabs_at_once && !p.any_box_parallel)
            last = walk_wide_nodes<Slab, false>(list, p, slab, out, last);
        else
            last = walk_wide_nodes<Slab, true>(list, p, slab, out, last);
    }
    last = std::copy(list.always_tested.begin(), list.always_tested.end(), last);
    uint32_t* const first = out.data() + begin;
    sort_candidates(first, last);
    return begin + static_cast<std::size_t>(last - first);
}

// Starts the walk of a list: a short one position by position, a long one
// through its candidates.  The fields are stored into the new walk one by
// one: a walk made aside and copied in is read back in wider pieces than it
// was written in, which stalls the copy.
template <class Slab>
[[gnu::always_inline]] inline void enter_list(hierarchy_scratch& s, const scene_list& list, const ray_probe& p,
                                              const Slab& slab)
{
    list_walk& w = s.walks.emplace_back();
    w.list = &list;
    w.begin = s.used;
    w.walked = 0;
    if (list.in_order) {
        w.next = 0;
        w.end = list.records.size();
    } else {
        w.next = w.begin;
        w.end = collect_candidates(list, p, slab, s.candidates, w.begin);
        s.used = w.end;
    }
}

// Steps the walk on to its next record whose test reports a hit, at t,
// counting every record tested on the way and every one skipped before it;
// false once the walk has no more.  The walk's state is held in locals
// while the records miss, which most do.  From the test on, the steps are
// the walk of every record's; a plain sphere's test is record_hit's, from
// its compact copy, and then kind tells what the list holds of it.
[[gnu::always_inline]] inline bool next_hit(trace_context& ctx, list_walk& w, const uint32_t* candidates,
                                            const object& ray, std::size_t& position, double& t, uint8_t& kind)
{
    const scene_list& list = *w.list;
    const uint8_t* plain = list.plain_sphere.empty() ? nullptr : list.plain_sphere.data();
    std::size_t next = w.next;
    std::size_t walked = w.walked;
    int64_t tests = 0;
    bool hit = false;
    while (!hit && next != w.end) {
        position = list.in_order ? next : candidates[next];
        next++;
        // the records skipped before this one are tested and missed
        tests += static_cast<int64_t>(position - walked);
        walked = position + 1;
        kind = plain != nullptr ? plain[position] : static_cast<uint8_t>(not_plain);
        if (kind != not_plain) {
            tests++;
            hit = sphere_roots(ray, list.spheres[position], t);
        } else {
            ctx.stats.stat_intersect_tests += tests;
            tests = 0;
            hit = record_hit(ctx, *list.records[position], ray, t);
        }
    }
    w.next = next;
    w.walked = walked;
    ctx.stats.stat_intersect_tests += tests;
    return hit;
}

// The search with the slab test Slab, whose terms are made once for every
// list the ray enters.
template <class Slab>
[[gnu::always_inline]] inline bool search_with(trace_context& ctx, const scene_hierarchy& h, const object& ray,
                                               double& dist, bool shadow, light_filter* filter)
{
    ray_probe probe;
    if (!make_probe(ray, probe))
        return false;
    const Slab slab(probe);
    hierarchy_scratch& s = ctx.search_scratch;
    s.used = 0;
    s.walks.clear();
    enter_list(s, h.lists[0], probe, slab);
    while (!s.walks.empty()) {
        list_walk& w = s.walks.back();
        const scene_list& list = *w.list;
        std::size_t position = 0;
        double t = 0.0;
        uint8_t kind = not_plain;
        if (!next_hit(ctx, w, s.candidates.data(), ray, position, t, kind)) {
            // the records after the last candidate are tested and missed
            ctx.stats.stat_intersect_tests += static_cast<int64_t>(list.records.size() - w.walked);
            s.used = w.begin;
            s.walks.pop_back();
            continue;
        }
        const object* o = list.records[position];
        // A plain sphere is never a box, and its record, far away in a large
        // list, is mostly not needed here: a normal search keeps it by its
        // address (the shading of the nearest hit reads it, its load starts
        // now while the walk goes on), a shadow search reads it only for a
        // sphere with transparency before the lamp.
        if (kind != not_plain) {
            if (!shadow)
                __builtin_prefetch(o);
        } else if (o->type == BBOX) {
            ctx.stats.stat_bbox_hits++;
            const int32_t contents = list.contents[position];
            if (contents >= 0)
                enter_list(s, h.lists[static_cast<std::size_t>(contents)], probe, slab);
            continue;
        }
        ctx.stats.stat_object_hits++;
        if (take_object_hit(ctx, *o, t, dist, shadow, filter, kind == plain_without_trans))
            return true;
    }
    return true;
}

using search_form = bool (*)(trace_context&, const scene_hierarchy&, const object&, double&, bool, light_filter*);

#ifdef __SSE2__
bool search_baseline(trace_context& ctx, const scene_hierarchy& h, const object& ray, double& dist, bool shadow,
                     light_filter* filter)
{
    return search_with<slab_test_sse2>(ctx, h, ray, dist, shadow, filter);
}

// The whole search in one AVX body, flattened so that the AVX slab test and
// the steps around it are inlined into it; its arithmetic outside the slab
// test is the baseline's, operation for operation.
[[gnu::target("avx"), gnu::flatten]] bool search_avx(trace_context& ctx, const scene_hierarchy& h,
                                                     const object& ray, double& dist, bool shadow,
                                                     light_filter* filter)
{
    return search_with<slab_test_avx>(ctx, h, ray, dist, shadow, filter);
}

search_form form_for_this_cpu()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? search_avx : search_baseline;
}
#else
bool search_baseline(trace_context& ctx, const scene_hierarchy& h, const object& ray, double& dist, bool shadow,
                     light_filter* filter)
{
    return search_with<slab_test_portable>(ctx, h, ray, dist, shadow, filter);
}

search_form form_for_this_cpu() { return search_baseline; }
#endif

search_form chosen_form = form_for_this_cpu();

} // namespace

void use_baseline_box_test(bool baseline)
{
    chosen_form = baseline ? search_baseline : form_for_this_cpu();
}

bool search_hierarchy(trace_context& ctx, const scene_hierarchy& h, const object& ray, double& dist,
                      bool shadow, light_filter* filter)
{
    return !h.lists.empty() && chosen_form(ctx, h, ray, dist, shadow, filter);
}

} // namespace lumivex
