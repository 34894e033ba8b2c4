#include "trace/list_hierarchy.h"

#include "geometry/search_box.h"
#include "trace/nearest_hit.h"
#include "trace/surface_patterns.h"
#include "trace/trace_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumivex {

namespace {

// A ray whose direction is shorter than this on every axis takes the walk.
constexpr double shortest_direction = 1e-20;

// A direction component below this moves the ray less than 1e-159 across
// any box a served record can have (at most 4e40 along the ray): the axis
// counts as parallel, and the absolute padding covers the drift.
constexpr double parallel_component = 1e-200;

// How much every box is widened: 4e-6 times the largest coordinate of the
// record's box, at build time, plus 4e-6 times the largest coordinate of the
// ray's origin, per ray.  An intersect rounds, so it can report a hit for a
// ray that passes just outside the record, by an amount that grows with the
// coordinates of both.  The largest such error is a sphere's, grazed by the
// ray: its discriminant is formed with an error of about 60·ε·(|c|² + r²),
// c the centre seen from the origin, so a ray that passes within
// √(15·ε)·(|c| + r) ≈ 4.1e-8·(|c| + r) of it may still be reported as a hit;
// |c| + r is below 2.8 times the sum of the two largest coordinates above.
// A flat shape's reported point lies within some tens of ε times those
// coordinates, times its conditioning (at most max_conditioning, a million:
// below 1e-8 of them), a quadric's and a box's within a few ε.  4e-6 covers
// all of them more than thirty times over, and the rounding of the search's
// own box tests too.
constexpr double relative_padding = 4e-6;

// Added to every box: covers underflow in the tests of tiny records, and
// the drift along parallel axes.
constexpr double absolute_padding = 1e-100;

// The slab rule of bbox_intersect: a direction component below this makes
// the box's test look only at the origin on that axis.
constexpr double box_parallel_component = hit_epsilon;

constexpr double infinity = std::numeric_limits<double>::infinity();

// The box of a record, or false when the record must be tested by every
// search: its kind's own bounds.
bool record_bounds(const object& o, search_box& b) { return type_ops[o.type].bounds(o, b); }

// A record's padded box, its centre and its list position, for the build.
struct build_item {
    search_box box;
    double centre[3];
    uint32_t position;
};

void pad(search_box& b)
{
    double size = 0.0;
    for (int a = 0; a < 3; ++a)
        size = std::max(size, std::max(std::fabs(b.lower[a]), std::fabs(b.upper[a])));
    const double margin = relative_padding * size + absolute_padding;
    for (int a = 0; a < 3; ++a) {
        b.lower[a] -= margin;
        b.upper[a] += margin;
    }
}

double surface_area(const double lower[3], const double upper[3])
{
    const double x = upper[0] - lower[0];
    const double y = upper[1] - lower[1];
    const double z = upper[2] - lower[2];
    return x * y + y * z + z * x;
}

struct bounds {
    double lower[3] = {infinity, infinity, infinity};
    double upper[3] = {-infinity, -infinity, -infinity};

    void enclose(const double lo[3], const double hi[3])
    {
        for (int a = 0; a < 3; ++a) {
            lower[a] = std::min(lower[a], lo[a]);
            upper[a] = std::max(upper[a], hi[a]);
        }
    }
    double area() const { return lower[0] > upper[0] ? 0.0 : surface_area(lower, upper); }
};

constexpr int bin_count = 16;
constexpr uint32_t leaf_size = 2;        // at most this many records: always a leaf
constexpr uint32_t largest_leaf = 8;     // a leaf when no split pays off
constexpr int deepest_node = 64;         // deeper nodes are leaves, however full

struct split_choice {
    int axis = -1;
    int bin = 0;                  // items of bins below go left
    double cost = infinity;
};

// What a node's build needs to know of its items: their box, the box of
// their centres and the flags, and per axis how many items fall into each
// bin of the centres' extent and the box of those items.  The same items in
// any grouping give the same summary, so the items of a large node may be
// summed up in pieces.
struct item_summary {
    bounds box, centres;
    uint8_t whole_line = 0, holds_boxes = 0;

    void add(const build_item& item)
    {
        box.enclose(item.box.lower, item.box.upper);
        centres.enclose(item.centre, item.centre);
        whole_line |= item.box.whole_line;
        holds_boxes |= item.box.is_box;
    }
    void add(const item_summary& other)
    {
        box.enclose(other.box.lower, other.box.upper);
        centres.enclose(other.centres.lower, other.centres.upper);
        whole_line |= other.whole_line;
        holds_boxes |= other.holds_boxes;
    }
};

struct axis_bins {
    bounds box[bin_count];
    std::size_t items[bin_count] = {};
};

struct split_bins {
    axis_bins axis[3];

    void add(const split_bins& other)
    {
        for (int a = 0; a < 3; ++a)
            for (int bin = 0; bin < bin_count; ++bin) {
                axis[a].box[bin].enclose(other.axis[a].box[bin].lower, other.axis[a].box[bin].upper);
                axis[a].items[bin] += other.axis[a].items[bin];
            }
    }
};

// The bin of an item's centre on one axis of the centres' box.
int bin_of(const build_item& item, const bounds& centres, int axis)
{
    const double lo = centres.lower[axis];
    const double extent = centres.upper[axis] - lo;
    const int bin = static_cast<int>((item.centre[axis] - lo) / extent * bin_count);
    return std::clamp(bin, 0, bin_count - 1);
}

bool has_extent(const bounds& centres, int axis) { return centres.upper[axis] - centres.lower[axis] > 0.0; }

void fill_bins(const std::vector<build_item>& items, std::size_t begin, std::size_t end, const bounds& centres,
               split_bins& bins)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (!has_extent(centres, axis))
            continue;
        axis_bins& b = bins.axis[axis];
        for (std::size_t i = begin; i < end; ++i) {
            const int bin = bin_of(items[i], centres, axis);
            b.items[bin]++;
            b.box[bin].enclose(items[i].box.lower, items[i].box.upper);
        }
    }
}

// The best split by the surface area heuristic, over the binned centres.
split_choice best_split(const split_bins& bins, const bounds& centres)
{
    split_choice best;
    for (int axis = 0; axis < 3; ++axis) {
        if (!has_extent(centres, axis))
            continue;
        const axis_bins& b = bins.axis[axis];
        // areas and counts to the right of each boundary, then a sweep from the left
        double right_area[bin_count];
        std::size_t right_items[bin_count];
        bounds right;
        std::size_t count = 0;
        for (int bin = bin_count - 1; bin > 0; --bin) {
            right.enclose(b.box[bin].lower, b.box[bin].upper);
            count += b.items[bin];
            right_area[bin] = right.area();
            right_items[bin] = count;
        }
        bounds left;
        count = 0;
        for (int bin = 1; bin < bin_count; ++bin) {
            left.enclose(b.box[bin - 1].lower, b.box[bin - 1].upper);
            count += b.items[bin - 1];
            if (count == 0 || right_items[bin] == 0)
                continue;
            const double cost = left.area() * static_cast<double>(count) +
                                right_area[bin] * static_cast<double>(right_items[bin]);
            if (cost < best.cost)
                best = {axis, bin, cost};
        }
    }
    return best;
}

struct build_task {
    uint32_t node;
    std::size_t begin;
    std::size_t end;
    int depth;
};

// Nodes of a hierarchy or of a part of one, nodes[0] its root, and the list
// positions its leaves hold.
struct node_store {
    std::vector<hierarchy_node> nodes;
    std::vector<uint32_t> leaf_records;
};

// Nodes with at least this many items are summed up in pieces of this size,
// side by side.
constexpr std::size_t summary_piece = 32768;

// The pieces of a task's items, summed up each on its own, then together.
template <class Summary, class Fill>
Summary sum_in_pieces(const build_task& task, const parallel_jobs& run_jobs, Fill fill)
{
    Summary whole;
    const std::size_t n = task.end - task.begin;
    if (n < 2 * summary_piece) {
        fill(whole, task.begin, task.end);
        return whole;
    }
    const std::size_t pieces = n / summary_piece;
    std::vector<Summary> parts(pieces);
    run_jobs(pieces, [&](std::size_t k) { fill(parts[k], task.begin + k * n / pieces, task.begin + (k + 1) * n / pieces); });
    for (const Summary& part : parts)
        whole.add(part);
    return whole;
}

// One node of the build: its box, then a leaf of its items, or a split into
// two new nodes whose tasks are pushed.
void build_node(node_store& out, std::vector<build_item>& items, const build_task& task,
                std::vector<build_task>& tasks, const parallel_jobs& run_jobs)
{
    const item_summary summary = sum_in_pieces<item_summary>(
        task, run_jobs, [&](item_summary& part, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                part.add(items[i]);
        });
    const bounds& box = summary.box;
    const bounds& centres = summary.centres;
    hierarchy_node node;
    std::copy(box.lower, box.lower + 3, node.lower);
    std::copy(box.upper, box.upper + 3, node.upper);
    node.whole_line = summary.whole_line;
    node.holds_boxes = summary.holds_boxes;

    const std::size_t n = task.end - task.begin;
    split_choice split;
    if (n > leaf_size && task.depth < deepest_node) {
        const split_bins bins = sum_in_pieces<split_bins>(
            task, run_jobs,
            [&](split_bins& part, std::size_t from, std::size_t to) { fill_bins(items, from, to, centres, part); });
        split = best_split(bins, centres);
    }
    // a split pays when its cost (one box test, then the halves by area)
    // is below that of testing every record
    const double leaf_cost = box.area() * static_cast<double>(n);
    const bool make_leaf = n <= leaf_size || task.depth >= deepest_node ||
                           ((split.axis < 0 || split.cost + box.area() >= leaf_cost) && n <= largest_leaf);
    if (make_leaf) {
        node.first = static_cast<uint32_t>(out.leaf_records.size());
        node.count = static_cast<uint32_t>(n);
        for (std::size_t i = task.begin; i < task.end; ++i)
            out.leaf_records.push_back(items[i].position);
        out.nodes[task.node] = node;
        return;
    }
    // split at the chosen bin boundary, or in halves when every centre coincides
    std::size_t middle;
    if (split.axis >= 0) {
        auto goes_left = [&](const build_item& item) { return bin_of(item, centres, split.axis) < split.bin; };
        middle = static_cast<std::size_t>(
            std::partition(items.begin() + static_cast<std::ptrdiff_t>(task.begin),
                           items.begin() + static_cast<std::ptrdiff_t>(task.end), goes_left) -
            items.begin());
    } else {
        middle = task.begin + n / 2;
    }
    node.first = static_cast<uint32_t>(out.nodes.size());
    node.count = 0;
    out.nodes[task.node] = node;
    out.nodes.emplace_back();
    out.nodes.emplace_back();
    tasks.push_back({node.first, task.begin, middle, task.depth + 1});
    tasks.push_back({node.first + 1, middle, task.end, task.depth + 1});
}

// The part of the hierarchy below the task, as a store of its own.
void build_part(node_store& out, std::vector<build_item>& items, const build_task& root)
{
    out.nodes.reserve(2 * (root.end - root.begin));
    out.nodes.emplace_back();
    std::vector<build_task> tasks{{0, root.begin, root.end, root.depth}};
    while (!tasks.empty()) {
        const build_task task = tasks.back();
        tasks.pop_back();
        build_node(out, items, task, tasks, run_jobs_in_turn);
    }
}

// The part appended to whole, its root taking the node at_node; the part's
// nodes and leaf entries move by where they land.
void splice_part(node_store& whole, const node_store& part, uint32_t at_node)
{
    const uint32_t node_base = static_cast<uint32_t>(whole.nodes.size()) - 1;
    const uint32_t leaf_base = static_cast<uint32_t>(whole.leaf_records.size());
    auto moved = [&](hierarchy_node n) {
        n.first += n.count != 0 ? leaf_base : node_base;
        return n;
    };
    whole.nodes[at_node] = moved(part.nodes[0]);
    for (std::size_t i = 1; i < part.nodes.size(); ++i)
        whole.nodes.push_back(moved(part.nodes[i]));
    whole.leaf_records.insert(whole.leaf_records.end(), part.leaf_records.begin(), part.leaf_records.end());
}

// Parts of at most this many items are built whole by one job.
constexpr std::size_t part_size_divisor = 64;
constexpr std::size_t smallest_part = 4096;

// A binned surface area hierarchy over the items.  The top nodes are built
// one by one, their items summed up in pieces side by side, until the parts
// below them are small; then the parts are built side by side.  Each node
// depends only on its own items, so the tree is the same however the work is
// shared: only where a part's nodes lie in the array changes, which no
// search can see (the candidates are sorted into list order).
void build_nodes(scene_list& list, std::vector<build_item>& items, const parallel_jobs& run_jobs)
{
    const std::size_t part_limit = std::max(items.size() / part_size_divisor, smallest_part);
    node_store whole;
    whole.nodes.reserve(2 * items.size());
    whole.nodes.emplace_back();
    std::vector<build_task> tasks{{0, 0, items.size(), 0}};
    std::vector<build_task> parts;
    while (!tasks.empty()) {
        const build_task task = tasks.back();
        tasks.pop_back();
        if (task.end - task.begin <= part_limit && items.size() > part_limit)
            parts.push_back(task);
        else
            build_node(whole, items, task, tasks, run_jobs);
    }
    std::vector<node_store> built(parts.size());
    run_jobs(parts.size(), [&](std::size_t i) { build_part(built[i], items, parts[i]); });
    for (std::size_t i = 0; i < parts.size(); ++i)
        splice_part(whole, built[i], parts[i].node);
    list.nodes = std::move(whole.nodes);
    list.leaf_records = std::move(whole.leaf_records);
}

// The lanes below a binary node: its children, then, while a lane is free,
// the inner lane of largest area replaced by its two children.
int wide_lanes_of(const scene_list& list, uint32_t node, uint32_t lanes[wide_lanes])
{
    const hierarchy_node& n = list.nodes[node];
    int used = 0;
    lanes[used++] = n.first;
    lanes[used++] = n.first + 1;
    while (used < wide_lanes) {
        int widest = -1;
        double widest_area = -1.0;
        for (int lane = 0; lane < used; ++lane) {
            const hierarchy_node& c = list.nodes[lanes[lane]];
            const double area = surface_area(c.lower, c.upper);
            if (c.count == 0 && area > widest_area) {
                widest = lane;
                widest_area = area;
            }
        }
        if (widest < 0)
            break;
        const uint32_t first = list.nodes[lanes[widest]].first;
        lanes[widest] = first;
        lanes[used++] = first + 1;
    }
    return used;
}

// One wide node for the binary inner node; the wide nodes of its inner
// lanes follow, built in turn.
void build_wide_nodes(scene_list& list)
{
    const hierarchy_node& root = list.nodes[0];
    if (root.count != 0)
        return;
    struct pending {
        uint32_t wide;
        uint32_t node;
    };
    list.wide.emplace_back();
    std::vector<pending> todo{{0, 0}};
    while (!todo.empty()) {
        const pending at = todo.back();
        todo.pop_back();
        uint32_t lanes[wide_lanes];
        const int used = wide_lanes_of(list, at.node, lanes);
        wide_node w;
        for (int lane = 0; lane < wide_lanes; ++lane) {
            for (int a = 0; a < 3; ++a) {
                w.lower[a][lane] = infinity;
                w.upper[a][lane] = -infinity;
            }
            w.t_from[lane] = 0.0;
            w.child[lane] = 0;
            w.count[lane] = 0;
        }
        for (int lane = 0; lane < used; ++lane) {
            const hierarchy_node& c = list.nodes[lanes[lane]];
            for (int a = 0; a < 3; ++a) {
                w.lower[a][lane] = c.lower[a];
                w.upper[a][lane] = c.upper[a];
            }
            w.t_from[lane] = c.whole_line != 0 ? -infinity : 0.0;
            w.count[lane] = c.count;
            if (c.count != 0) {
                w.child[lane] = c.first;
            } else {
                w.child[lane] = static_cast<uint32_t>(list.wide.size());
                list.wide.emplace_back();
                todo.push_back({w.child[lane], lanes[lane]});
            }
        }
        list.wide[at.wide] = w;
    }
}

// The hierarchy of one long list: records with a box go into the nodes, the
// others are tested by every search.
// The compact copies of the list's plain spheres.
void copy_plain_spheres(scene_list& list)
{
    list.plain_sphere.assign(list.records.size(), 0);
    list.spheres.assign(list.records.size(), sphere_terms{{0.0, 0.0, 0.0}, 0.0});
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        const object& o = *list.records[i];
        if (o.type == SPHERE && o.remove == nullptr) {
            list.plain_sphere[i] = 1;
            list.spheres[i] = {o.loc, o.pre_k};
        }
    }
}

void build_list_hierarchy(scene_list& list, const parallel_jobs& run_jobs)
{
    copy_plain_spheres(list);
    list.in_order = false;
    std::vector<build_item> items;
    items.reserve(list.records.size());
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        build_item item;
        if (!record_bounds(*list.records[i], item.box)) {
            list.always_tested.push_back(static_cast<uint32_t>(i));
            continue;
        }
        pad(item.box);
        for (int a = 0; a < 3; ++a)
            item.centre[a] = 0.5 * item.box.lower[a] + 0.5 * item.box.upper[a];
        item.position = static_cast<uint32_t>(i);
        items.push_back(item);
    }
    if (!items.empty()) {
        build_nodes(list, items, run_jobs);
        build_wide_nodes(list);
    }
}

} // namespace

void run_jobs_in_turn(std::size_t count, const std::function<void(std::size_t)>& job)
{
    for (std::size_t i = 0; i < count; ++i)
        job(i);
}

scene_hierarchy build_scene_hierarchy(const object* world, const parallel_jobs& run_jobs)
{
    scene_hierarchy h;
    // every list in turn, the world first; a box's contents become a list of their own
    std::vector<const object*> heads{world};
    for (std::size_t index = 0; index < heads.size(); ++index) {
        scene_list list;
        for (const object* o = heads[index]; o != nullptr; o = o->next) {
            list.records.push_back(o);
            int32_t contents = -1;
            if (o->type == BBOX && o->child != nullptr) {
                contents = static_cast<int32_t>(heads.size());
                heads.push_back(o->child);
            }
            list.contents.push_back(contents);
        }
        if (list.records.size() >= hierarchy_threshold) {
            build_list_hierarchy(list, run_jobs);
            h.long_lists++;
        }
        h.lists.push_back(std::move(list));
    }
    return h;
}

namespace {

// What the box tests of one search need to know of its ray.
struct ray_probe {
    double origin[3];
    double inverse[3];             // 1 / direction, 0 on a parallel axis
    bool parallel[3];              // the direction practically 0 on the axis
    bool box_parallel[3];          // bbox_intersect's own parallel rule applies
    bool any_box_parallel;
    double margin;                 // the padding that the origin's size adds
    // With no axis parallel, every node's slabs are tested at once: per axis
    // the face the ray meets first, and the origin moved by the margin away
    // from each face, so that the margin is added once per ray.  The
    // rounding of the moved origin lies far inside the padding.
    bool slabs_at_once;
    bool near_is_lower[3];
    double near_origin[3];
    double far_origin[3];
};

// False for a ray the hierarchy does not serve: a coordinate not finite or
// too large, or a direction practically zero.
bool make_probe(const object& ray, ray_probe& p)
{
    if (!moderate(ray.loc) || !moderate(ray.vect1) || !(largest_magnitude(ray.vect1) >= shortest_direction))
        return false;
    p.any_box_parallel = false;
    for (int a = 0; a < 3; ++a) {
        const double d = component(ray.vect1, a);
        p.origin[a] = component(ray.loc, a);
        p.parallel[a] = std::fabs(d) < parallel_component;
        p.inverse[a] = p.parallel[a] ? 0.0 : 1.0 / d;
        p.box_parallel[a] = std::fabs(d) < box_parallel_component;
        p.any_box_parallel = p.any_box_parallel || p.box_parallel[a];
    }
    p.margin = relative_padding * largest_magnitude(ray.loc);
    p.slabs_at_once = !p.parallel[0] && !p.parallel[1] && !p.parallel[2];
    for (int a = 0; a < 3; ++a) {
        p.near_is_lower[a] = p.inverse[a] >= 0.0;
        const double toward_lower = p.origin[a] + p.margin;
        const double toward_upper = p.origin[a] - p.margin;
        p.near_origin[a] = p.near_is_lower[a] ? toward_lower : toward_upper;
        p.far_origin[a] = p.near_is_lower[a] ? toward_upper : toward_lower;
    }
    return true;
}

// meets() without a box rule, for a ray with no parallel axis: the largest
// entry and the smallest exit over the three slabs, without a branch.
bool meets_slabs(const ray_probe& p, const hierarchy_node& n, double t_from)
{
    double enter = t_from;
    double leave = infinity;
    for (int a = 0; a < 3; ++a) {
        const double near = p.near_is_lower[a] ? n.lower[a] : n.upper[a];
        const double far = p.near_is_lower[a] ? n.upper[a] : n.lower[a];
        enter = std::max(enter, (near - p.near_origin[a]) * p.inverse[a]);
        leave = std::min(leave, (far - p.far_origin[a]) * p.inverse[a]);
    }
    return enter <= leave;
}

// Does the ray's line meet the node's box (widened by the origin's margin)
// at some t from t_from on?  Axes in box_rule take bbox_intersect's view:
// only the origin is looked at there.
bool meets(const ray_probe& p, const hierarchy_node& n, double t_from, const bool* box_rule)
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

// Could the intersect of some record below the node report a hit that the
// walk looks at?  Objects: where the ray (or, with whole_line, its line)
// passes through the box.  Boxes: also where bbox_intersect's parallel rule
// accepts them.
bool node_may_hit(const ray_probe& p, const hierarchy_node& n)
{
    const double t_from = n.whole_line != 0 ? -infinity : 0.0;
    if (p.slabs_at_once ? meets_slabs(p, n, t_from) : meets(p, n, t_from, nullptr))
        return true;
    return n.holds_boxes != 0 && p.any_box_parallel && meets(p, n, 0.0, p.box_parallel);
}

// Which lanes of the wide node the ray's line (or ray) passes through, as
// bits: the slabs of all four at once, without a branch.  The vector form
// and the portable one compute the same values.
#ifdef __SSE2__
unsigned wide_lanes_met(const ray_probe& p, const wide_node& w)
{
    __m128d enter_01 = _mm_loadu_pd(&w.t_from[0]);
    __m128d enter_23 = _mm_loadu_pd(&w.t_from[2]);
    __m128d leave_01 = _mm_set1_pd(infinity);
    __m128d leave_23 = leave_01;
    for (int a = 0; a < 3; ++a) {
        const double* near = p.near_is_lower[a] ? w.lower[a] : w.upper[a];
        const double* far = p.near_is_lower[a] ? w.upper[a] : w.lower[a];
        const __m128d near_origin = _mm_set1_pd(p.near_origin[a]);
        const __m128d far_origin = _mm_set1_pd(p.far_origin[a]);
        const __m128d inverse = _mm_set1_pd(p.inverse[a]);
        enter_01 = _mm_max_pd(enter_01, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(near), near_origin), inverse));
        enter_23 = _mm_max_pd(enter_23, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(near + 2), near_origin), inverse));
        leave_01 = _mm_min_pd(leave_01, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(far), far_origin), inverse));
        leave_23 = _mm_min_pd(leave_23, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(far + 2), far_origin), inverse));
    }
    const unsigned met_01 = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(enter_01, leave_01)));
    const unsigned met_23 = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(enter_23, leave_23)));
    return met_01 | met_23 << 2;
}
#else
unsigned wide_lanes_met(const ray_probe& p, const wide_node& w)
{
    double enter[wide_lanes];
    double leave[wide_lanes];
    for (int lane = 0; lane < wide_lanes; ++lane) {
        enter[lane] = w.t_from[lane];
        leave[lane] = infinity;
    }
    for (int a = 0; a < 3; ++a) {
        const double* near = p.near_is_lower[a] ? w.lower[a] : w.upper[a];
        const double* far = p.near_is_lower[a] ? w.upper[a] : w.lower[a];
        for (int lane = 0; lane < wide_lanes; ++lane) {
            const double t_near = (near[lane] - p.near_origin[a]) * p.inverse[a];
            const double t_far = (far[lane] - p.far_origin[a]) * p.inverse[a];
            enter[lane] = enter[lane] > t_near ? enter[lane] : t_near;
            leave[lane] = leave[lane] < t_far ? leave[lane] : t_far;
        }
    }
    unsigned met = 0;
    for (int lane = 0; lane < wide_lanes; ++lane)
        met |= (enter[lane] <= leave[lane] ? 1u : 0u) << lane;
    return met;
}
#endif

// The candidates of a ray with no axis near parallel, through the wide
// nodes: the same records as through the binary ones.
void collect_wide(const scene_list& list, const ray_probe& p, std::vector<uint32_t>& out)
{
    // the root's own box first, as the binary search tests it
    if (!meets_slabs(p, list.nodes[0], list.nodes[0].whole_line != 0 ? -infinity : 0.0))
        return;
    uint32_t pending[wide_lanes * deepest_node + 4];
    int top = 0;
    pending[top++] = 0;
    while (top > 0) {
        const wide_node& w = list.wide[pending[--top]];
        for (unsigned met = wide_lanes_met(p, w); met != 0; met &= met - 1) {
            const int lane = __builtin_ctz(met);
            if (w.count[lane] != 0)
                out.insert(out.end(), list.leaf_records.begin() + w.child[lane],
                           list.leaf_records.begin() + w.child[lane] + w.count[lane]);
            else
                pending[top++] = w.child[lane];
        }
    }
}

// Appends the list positions of every record the ray may hit, in list order.
void collect_candidates(const scene_list& list, const ray_probe& p, std::vector<uint32_t>& out)
{
    const std::size_t begin = out.size();
    // boxes among the records, and axes near parallel, take the binary nodes
    // and their box rule
    if (!list.wide.empty() && !p.any_box_parallel) {
        collect_wide(list, p, out);
    } else if (!list.nodes.empty()) {
        uint32_t pending[2 * deepest_node + 4];
        int top = 0;
        pending[top++] = 0;
        while (top > 0) {
            const hierarchy_node& n = list.nodes[pending[--top]];
            if (!node_may_hit(p, n))
                continue;
            if (n.count != 0) {
                out.insert(out.end(), list.leaf_records.begin() + n.first,
                           list.leaf_records.begin() + n.first + n.count);
            } else {
                pending[top++] = n.first;
                pending[top++] = n.first + 1;
            }
        }
    }
    out.insert(out.end(), list.always_tested.begin(), list.always_tested.end());
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
}

// Starts the walk of a list: a short one position by position, a long one
// through its candidates.
void enter_list(hierarchy_scratch& s, const scene_list& list, const ray_probe& p)
{
    list_walk w{&list, s.candidates.size(), 0, 0, 0};
    if (list.in_order) {
        w.end = list.records.size();
    } else {
        collect_candidates(list, p, s.candidates);
        w.next = w.begin;
        w.end = s.candidates.size();
    }
    s.walks.push_back(w);
}

} // namespace

bool search_hierarchy(trace_context& ctx, const scene_hierarchy& h, const object& ray, double& dist,
                      bool shadow, light_filter* filter)
{
    ray_probe probe;
    if (h.lists.empty() || !make_probe(ray, probe))
        return false;
    hierarchy_scratch& s = ctx.search_scratch;
    s.candidates.clear();
    s.walks.clear();
    enter_list(s, h.lists[0], probe);
    while (!s.walks.empty()) {
        list_walk& w = s.walks.back();
        const scene_list& list = *w.list;
        if (w.next == w.end) {
            // the records after the last candidate are tested and missed
            ctx.stats.stat_intersect_tests += static_cast<int64_t>(list.records.size() - w.walked);
            s.candidates.resize(w.begin);
            s.walks.pop_back();
            continue;
        }
        const std::size_t position = list.in_order ? w.next : s.candidates[w.next];
        w.next++;
        // the records skipped before this one are tested and missed
        ctx.stats.stat_intersect_tests += static_cast<int64_t>(position - w.walked);
        w.walked = position + 1;

        // from here on, the steps of the walk of every record; a plain
        // sphere's test is record_hit's, from its compact copy
        const object* o = list.records[position];
        double t = 0.0;
        if (!list.plain_sphere.empty() && list.plain_sphere[position] != 0) {
            ctx.stats.stat_intersect_tests++;
            if (!sphere_roots(ray, list.spheres[position], t))
                continue;
        } else if (!record_hit(ctx, *o, ray, t)) {
            continue;
        }
        if (o->type == BBOX) {
            ctx.stats.stat_bbox_hits++;
            const int32_t contents = list.contents[position];
            if (contents >= 0)
                enter_list(s, h.lists[static_cast<std::size_t>(contents)], probe);
            continue;
        }
        ctx.stats.stat_object_hits++;
        if (take_object_hit(ctx, *o, t, dist, shadow, filter))
            return true;
    }
    return true;
}

} // namespace lumivex
