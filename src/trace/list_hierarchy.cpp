#include "trace/list_hierarchy.h"

#include "geometry/search_box.h"
#include "trace/nearest_hit.h"
#include "trace/surface_patterns.h"
#include "trace/trace_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <immintrin.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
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

// The float at or below v, and the one at or above: a box kept as floats
// still holds every point the box of doubles held.  The boxes of served
// records lie far inside the range of a float.
static_assert(coordinate_limit < 1e30);

float float_below(double v)
{
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float float_above(double v)
{
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// One node of the binary hierarchy the build makes, before it is laid out
// four boxes wide: a box around records of the list.  An inner node's
// children are nodes first and first + 1; a leaf holds count entries of the
// leaf records from first.
struct hierarchy_node {
    float lower[3];
    float upper[3];
    uint32_t first = 0;
    uint32_t count = 0;           // 0 for an inner node
    uint8_t whole_line = 0;
    uint8_t holds_boxes = 0;
};

// The box of a record, or false when the record must be tested by every
// search: its kind's own bounds.
bool record_bounds(const object& o, search_box& b) { return type_ops[o.type].bounds(o, b); }

// A record's padded box (as floats, rounded outward), its flags and its
// list position, for the build: a million records hold this many at once,
// so the centre is worked out when it is needed, to the same value every
// time.
struct build_item {
    float lower[3];
    float upper[3];
    uint32_t position;
    uint8_t whole_line;
    uint8_t is_box;

    double centre(int axis) const
    {
        return 0.5 * static_cast<double>(lower[axis]) + 0.5 * static_cast<double>(upper[axis]);
    }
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

template <class Real>
double surface_area(const Real lower[3], const Real upper[3])
{
    const double x = static_cast<double>(upper[0]) - lower[0];
    const double y = static_cast<double>(upper[1]) - lower[1];
    const double z = static_cast<double>(upper[2]) - lower[2];
    return x * y + y * z + z * x;
}

struct bounds {
    double lower[3] = {infinity, infinity, infinity};
    double upper[3] = {-infinity, -infinity, -infinity};

    template <class Real>
    void enclose(const Real lo[3], const Real hi[3])
    {
        for (int a = 0; a < 3; ++a) {
            lower[a] = std::min(lower[a], static_cast<double>(lo[a]));
            upper[a] = std::max(upper[a], static_cast<double>(hi[a]));
        }
    }
    double area() const { return lower[0] > upper[0] ? 0.0 : surface_area(lower, upper); }
};

constexpr int bin_count = 16;
// At most this many records always make a leaf: two in a list with
// spheres, four in one without, such as a mesh.  Leaves of four halve the
// nodes (18 MB fewer for a million triangles) and render a mesh in as many
// instructions, while lists of spheres render a quarter slower with them.
constexpr uint32_t sphere_leaf_size = 2;
constexpr uint32_t flat_leaf_size = 4;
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
        const double centre[3] = {item.centre(0), item.centre(1), item.centre(2)};
        box.enclose(item.lower, item.upper);
        centres.enclose(centre, centre);
        whole_line |= item.whole_line;
        holds_boxes |= item.is_box;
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
    const int bin = static_cast<int>((item.centre(axis) - lo) / extent * bin_count);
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
            b.box[bin].enclose(items[i].lower, items[i].upper);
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

// What the build makes of one node: its box and flags, and either a leaf of
// its items or a split of them at middle.
struct node_plan {
    hierarchy_node node;
    bool leaf = false;
    std::size_t middle = 0;
};

// One node of the build decided, its items partitioned about its split: the
// task's own items are all it reads and moves.
node_plan plan_node(std::vector<build_item>& items, const build_task& task, uint32_t leaf_size,
                    const parallel_jobs& run_jobs)
{
    const item_summary summary = sum_in_pieces<item_summary>(
        task, run_jobs, [&](item_summary& part, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                part.add(items[i]);
        });
    const bounds& box = summary.box;
    const bounds& centres = summary.centres;
    hierarchy_node node;
    for (int a = 0; a < 3; ++a) {
        node.lower[a] = float_below(box.lower[a]);
        node.upper[a] = float_above(box.upper[a]);
    }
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
    if (make_leaf)
        return {node, true, 0};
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
    return {node, false, middle};
}

// The planned node into the store: a leaf with its list positions, or an
// inner node with two new ones, whose tasks are pushed.
void place_node(node_store& out, const std::vector<build_item>& items, const build_task& task, const node_plan& plan,
                std::vector<build_task>& tasks)
{
    hierarchy_node node = plan.node;
    if (plan.leaf) {
        node.first = static_cast<uint32_t>(out.leaf_records.size());
        node.count = static_cast<uint32_t>(task.end - task.begin);
        for (std::size_t i = task.begin; i < task.end; ++i)
            out.leaf_records.push_back(items[i].position);
        out.nodes[task.node] = node;
        return;
    }
    node.first = static_cast<uint32_t>(out.nodes.size());
    node.count = 0;
    out.nodes[task.node] = node;
    out.nodes.emplace_back();
    out.nodes.emplace_back();
    tasks.push_back({node.first, task.begin, plan.middle, task.depth + 1});
    tasks.push_back({node.first + 1, plan.middle, task.end, task.depth + 1});
}

void build_node(node_store& out, std::vector<build_item>& items, const build_task& task,
                std::vector<build_task>& tasks, uint32_t leaf_size, const parallel_jobs& run_jobs)
{
    place_node(out, items, task, plan_node(items, task, leaf_size, run_jobs), tasks);
}

// The part of the hierarchy below the task, as a store of its own, whose
// room and root node the caller has made.
void build_part(node_store& out, std::vector<build_item>& items, const build_task& root, uint32_t leaf_size)
{
    std::vector<build_task> tasks{{0, root.begin, root.end, root.depth}};
    while (!tasks.empty()) {
        const build_task task = tasks.back();
        tasks.pop_back();
        build_node(out, items, task, tasks, leaf_size, run_jobs_in_turn);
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

// The top of a large hierarchy, level by level, down to the parts of at most
// part_limit items below it, which are returned.  The root's items are
// summed up in pieces side by side; the nodes of each later level are
// decided side by side, one a job, each partitioning its own items, and then
// placed in the store in the level's order.
std::vector<build_task> build_top(node_store& whole, std::vector<build_item>& items, std::size_t part_limit,
                                  uint32_t leaf_size, const parallel_jobs& run_jobs)
{
    std::vector<build_task> level{{0, 0, items.size(), 0}};
    std::vector<build_task> parts;
    while (!level.empty()) {
        std::vector<build_task> own;
        for (const build_task& task : level)
            (task.end - task.begin <= part_limit ? parts : own).push_back(task);
        std::vector<node_plan> plans(own.size());
        if (own.size() == 1)
            plans[0] = plan_node(items, own[0], leaf_size, run_jobs);
        else
            run_jobs(own.size(), [&](std::size_t i) { plans[i] = plan_node(items, own[i], leaf_size, run_jobs_in_turn); });
        std::vector<build_task> next;
        for (std::size_t i = 0; i < own.size(); ++i)
            place_node(whole, items, own[i], plans[i], next);
        level = std::move(next);
    }
    return parts;
}

// A binned surface area hierarchy over the items.  A short list is built node
// by node; a long one has its top built level by level, then the parts
// below it side by side.  Each node depends only on its own items, so the
// tree is the same however the work is shared: only where a part's nodes lie
// in the array changes, which no search can see (the candidates are sorted
// into list order).
node_store build_nodes(std::vector<build_item>&& items, uint32_t leaf_size, const parallel_jobs& run_jobs)
{
    const std::size_t part_limit = std::max(items.size() / part_size_divisor, smallest_part);
    node_store whole;
    whole.nodes.reserve(2 * items.size());
    whole.nodes.emplace_back();
    if (items.size() <= part_limit) {
        build_part(whole, items, {0, 0, items.size(), 0}, leaf_size);
        return whole;
    }
    const std::vector<build_task> parts = build_top(whole, items, part_limit, leaf_size, run_jobs);
    // each part's room is made here, not on the threads that fill it: what a
    // thread takes stays with its own heap after it is let go
    std::vector<node_store> built(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        built[i].nodes.reserve(2 * (parts[i].end - parts[i].begin));
        built[i].leaf_records.reserve(parts[i].end - parts[i].begin);
        built[i].nodes.emplace_back();
    }
    run_jobs(parts.size(), [&](std::size_t i) { build_part(built[i], items, parts[i], leaf_size); });
    // the items are done with, and each part is let go once it is in place,
    // so that the nodes are never held twice
    items = std::vector<build_item>{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        splice_part(whole, built[i], parts[i].node);
        built[i] = node_store{};
    }
    return whole;
}

// The lanes below a binary node: its children, then, while a lane is free,
// the inner lane of largest area replaced by its two children.  A root that
// is a leaf is the one lane of its wide node.
int wide_lanes_of(const node_store& tree, uint32_t node, uint32_t lanes[wide_lanes])
{
    const hierarchy_node& n = tree.nodes[node];
    int used = 0;
    if (n.count != 0) {
        lanes[used++] = node;
        return used;
    }
    lanes[used++] = n.first;
    lanes[used++] = n.first + 1;
    while (used < wide_lanes) {
        int widest = -1;
        double widest_area = -1.0;
        for (int lane = 0; lane < used; ++lane) {
            const hierarchy_node& c = tree.nodes[lanes[lane]];
            const double area = surface_area(c.lower, c.upper);
            if (c.count == 0 && area > widest_area) {
                widest = lane;
                widest_area = area;
            }
        }
        if (widest < 0)
            break;
        const uint32_t first = tree.nodes[lanes[widest]].first;
        lanes[widest] = first;
        lanes[used++] = first + 1;
    }
    return used;
}

// A wide node still to be laid out: its place and the binary node it stands for.
struct pending_wide {
    uint32_t wide;
    uint32_t node;
};

// The wide node for at.node, into wide[at.wide]; its inner lanes take the
// places from next_wide on, in lane order, and are pushed onto todo.
void lay_out_wide_node(std::vector<wide_node>& wide, const node_store& tree, const pending_wide& at,
                       uint32_t& next_wide, std::vector<pending_wide>& todo)
{
    uint32_t lanes[wide_lanes];
    const int used = wide_lanes_of(tree, at.node, lanes);
    wide_node w;
    for (int lane = 0; lane < wide_lanes; ++lane) {
        for (int a = 0; a < 3; ++a) {
            w.lower[a][lane] = std::numeric_limits<float>::infinity();
            w.upper[a][lane] = -std::numeric_limits<float>::infinity();
        }
        w.t_from[lane] = 0.0f;
        w.child[lane] = 0;
        w.count[lane] = 0;
        w.holds_boxes[lane] = 0;
    }
    for (int lane = 0; lane < used; ++lane) {
        const hierarchy_node& c = tree.nodes[lanes[lane]];
        for (int a = 0; a < 3; ++a) {
            w.lower[a][lane] = c.lower[a];
            w.upper[a][lane] = c.upper[a];
        }
        w.t_from[lane] = c.whole_line != 0 ? -std::numeric_limits<float>::infinity() : 0.0f;
        w.holds_boxes[lane] = c.holds_boxes;
        w.count[lane] = c.count;
        if (c.count != 0) {
            w.child[lane] = c.first;
        } else {
            w.child[lane] = next_wide++;
            todo.push_back({w.child[lane], lanes[lane]});
        }
    }
    wide[at.wide] = w;
}

// Every wide node below the pending ones, laid out depth first from todo;
// new ones take the places from next_wide on.
void lay_out_wide_subtrees(std::vector<wide_node>& wide, const node_store& tree, std::vector<pending_wide> todo,
                           uint32_t next_wide)
{
    while (!todo.empty()) {
        const pending_wide at = todo.back();
        todo.pop_back();
        lay_out_wide_node(wide, tree, at, next_wide, todo);
    }
}

// How many wide nodes the binary node's subtree is laid out in.
uint32_t wide_nodes_below(const node_store& tree, uint32_t node)
{
    uint32_t count = 0;
    std::vector<uint32_t> todo{node};
    while (!todo.empty()) {
        const uint32_t at = todo.back();
        todo.pop_back();
        ++count;
        uint32_t lanes[wide_lanes];
        const int used = wide_lanes_of(tree, at, lanes);
        for (int lane = 0; lane < used; ++lane)
            if (tree.nodes[lanes[lane]].count == 0)
                todo.push_back(lanes[lane]);
    }
    return count;
}

// A tree of at least this many binary nodes is laid out in subtrees side by
// side, at least this many of them.
constexpr std::size_t wide_nodes_side_by_side = 16384;
constexpr std::size_t wide_subtrees = 64;

// The binary tree laid out four boxes wide: one wide node for the root, then
// for each inner lane its own.  A large tree has its top laid out breadth
// first until it has subtrees enough below it; each subtree's wide nodes are
// counted, side by side, so that it has its own run of places, and then laid
// out there, side by side.
void build_wide_nodes(scene_list& list, const node_store& tree, const parallel_jobs& run_jobs)
{
    std::vector<pending_wide> todo{{0, 0}};
    uint32_t next_wide = 1;
    if (tree.nodes.size() < wide_nodes_side_by_side) {
        list.wide.resize(wide_nodes_below(tree, 0));
        lay_out_wide_subtrees(list.wide, tree, std::move(todo), next_wide);
        return;
    }
    std::vector<wide_node> top(1);
    std::size_t laid_out = 0;
    while (laid_out < todo.size() && todo.size() - laid_out < wide_subtrees) {
        // a copy: laying the node out pushes onto todo
        const pending_wide at = todo[laid_out++];
        top.resize(next_wide + wide_lanes);
        lay_out_wide_node(top, tree, at, next_wide, todo);
    }
    const std::vector<pending_wide> subtrees(todo.begin() + static_cast<std::ptrdiff_t>(laid_out), todo.end());
    std::vector<uint32_t> first_place(subtrees.size());
    run_jobs(subtrees.size(), [&](std::size_t k) { first_place[k] = wide_nodes_below(tree, subtrees[k].node) - 1; });
    for (uint32_t& place : first_place) {
        const uint32_t count = place;
        place = next_wide;
        next_wide += count;
    }
    list.wide.resize(next_wide);
    std::copy(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(laid_out), list.wide.begin());
    run_jobs(subtrees.size(),
             [&](std::size_t k) { lay_out_wide_subtrees(list.wide, tree, {subtrees[k]}, first_place[k]); });
}

// Records are taken in pieces of this many, side by side.
constexpr std::size_t record_piece = 32768;

// job(k, begin, end) for the pieces of n records, side by side; a single
// piece on the calling thread.
template <class Job>
void for_record_pieces(std::size_t n, const parallel_jobs& run_jobs, Job job)
{
    const std::size_t pieces = (n + record_piece - 1) / record_piece;
    auto piece = [&](std::size_t k) { job(k, k * record_piece, std::min(n, (k + 1) * record_piece)); };
    if (pieces == 1)
        piece(0);
    else
        run_jobs(pieces, piece);
}

void copy_plain_spheres(scene_list& list, const parallel_jobs& run_jobs)
{
    auto plain = [](const object* o) { return o->type == SPHERE && o->remove == nullptr; };
    if (std::none_of(list.records.begin(), list.records.end(), plain))
        return;
    list.plain_sphere.assign(list.records.size(), 0);
    list.spheres.assign(list.records.size(), sphere_terms{{0.0, 0.0, 0.0}, 0.0});
    for_record_pieces(list.records.size(), run_jobs, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const object& o = *list.records[i];
            if (plain(&o)) {
                list.plain_sphere[i] = 1;
                list.spheres[i] = {o.loc, o.pre_k};
            }
        }
    });
}

// The hierarchy of one long list: records with a box go into the nodes, the
// others are tested by every search.
// The build's items of the records from begin to end, in list order; the
// positions of those no box can bound go to unbounded.
std::size_t make_items(const scene_list& list, std::size_t begin, std::size_t end, build_item* items,
                       std::vector<uint32_t>& unbounded)
{
    std::size_t made = 0;
    for (std::size_t i = begin; i < end; ++i) {
        search_box box;
        if (!record_bounds(*list.records[i], box)) {
            unbounded.push_back(static_cast<uint32_t>(i));
            continue;
        }
        pad(box);
        build_item item;
        for (int a = 0; a < 3; ++a) {
            item.lower[a] = float_below(box.lower[a]);
            item.upper[a] = float_above(box.upper[a]);
        }
        item.position = static_cast<uint32_t>(i);
        item.whole_line = box.whole_line;
        item.is_box = box.is_box;
        items[made++] = item;
    }
    return made;
}

// The items of every record of the list, made in pieces side by side and
// joined in list order, as are the records tested by every search.  Each
// piece fills its own stretch of the one array (made here, not on the
// threads that fill it), and the gaps that records without a box leave are
// closed in place: a million items are never held twice.
std::vector<build_item> list_items(scene_list& list, const parallel_jobs& run_jobs)
{
    const std::size_t n = list.records.size();
    const std::size_t pieces = (n + record_piece - 1) / record_piece;
    std::vector<build_item> items(n);
    std::vector<std::size_t> made(pieces);
    std::vector<std::vector<uint32_t>> piece_unbounded(pieces);
    for_record_pieces(n, run_jobs, [&](std::size_t k, std::size_t begin, std::size_t end) {
        made[k] = make_items(list, begin, end, items.data() + begin, piece_unbounded[k]);
    });
    std::size_t filled = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        // moved down to where the last piece ended, unless already there
        const std::size_t start = k * record_piece;
        if (filled != start)
            std::copy(items.begin() + static_cast<std::ptrdiff_t>(start),
                      items.begin() + static_cast<std::ptrdiff_t>(start + made[k]),
                      items.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += made[k];
        list.always_tested.insert(list.always_tested.end(), piece_unbounded[k].begin(), piece_unbounded[k].end());
    }
    items.resize(filled);
    return items;
}

void build_list_hierarchy(scene_list& list, const parallel_jobs& run_jobs)
{
    copy_plain_spheres(list, run_jobs);
    list.in_order = false;
    std::vector<build_item> items = list_items(list, run_jobs);
    if (items.empty())
        return;
    // each stage's input is let go before the next is laid out
    const uint32_t leaf_size = list.spheres.empty() ? flat_leaf_size : sphere_leaf_size;
    node_store tree = build_nodes(std::move(items), leaf_size, run_jobs);
    build_wide_nodes(list, tree, run_jobs);
    list.leaf_records = std::move(tree.leaf_records);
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
#ifdef __GLIBC__
    // the build's scratch, let go between blocks still held, stays resident
    // in the heap unless handed back: 20 MB through the render of a million
    // triangles
    if (h.long_lists > 0)
        malloc_trim(0);
#endif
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
// without a branch.  The vector forms and the portable one compute the same
// values.
#ifdef __SSE2__
// Four floats of a lane row as two pairs of doubles.
[[gnu::always_inline]] inline void load_lanes(const float* row, __m128d& lanes_01, __m128d& lanes_23)
{
    const __m128 v = _mm_loadu_ps(row);
    lanes_01 = _mm_cvtps_pd(v);
    lanes_23 = _mm_cvtps_pd(_mm_movehl_ps(v, v));
}

[[gnu::always_inline]] inline unsigned slab_lanes_met(const ray_probe& p, const wide_node& w)
{
    __m128d enter_01, enter_23;
    load_lanes(w.t_from, enter_01, enter_23);
    __m128d leave_01 = _mm_set1_pd(infinity);
    __m128d leave_23 = leave_01;
    for (int a = 0; a < 3; ++a) {
        __m128d near_01, near_23, far_01, far_23;
        load_lanes(p.near_is_lower[a] ? w.lower[a] : w.upper[a], near_01, near_23);
        load_lanes(p.near_is_lower[a] ? w.upper[a] : w.lower[a], far_01, far_23);
        const __m128d near_origin = _mm_set1_pd(p.near_origin[a]);
        const __m128d far_origin = _mm_set1_pd(p.far_origin[a]);
        const __m128d inverse = _mm_set1_pd(p.inverse[a]);
        enter_01 = _mm_max_pd(enter_01, _mm_mul_pd(_mm_sub_pd(near_01, near_origin), inverse));
        enter_23 = _mm_max_pd(enter_23, _mm_mul_pd(_mm_sub_pd(near_23, near_origin), inverse));
        leave_01 = _mm_min_pd(leave_01, _mm_mul_pd(_mm_sub_pd(far_01, far_origin), inverse));
        leave_23 = _mm_min_pd(leave_23, _mm_mul_pd(_mm_sub_pd(far_23, far_origin), inverse));
    }
    const unsigned met_01 = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(enter_01, leave_01)));
    const unsigned met_23 = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(enter_23, leave_23)));
    return met_01 | met_23 << 2;
}

// The same test with all four lanes in one register: one conversion a row
// instead of two and a shuffle.  Same operations in the same order, so the
// same bits.
[[gnu::target("avx")]] unsigned slab_lanes_met_avx(const ray_probe& p, const wide_node& w)
{
    __m256d enter = _mm256_cvtps_pd(_mm_loadu_ps(w.t_from));
    __m256d leave = _mm256_set1_pd(infinity);
    for (int a = 0; a < 3; ++a) {
        const __m256d near = _mm256_cvtps_pd(_mm_loadu_ps(p.near_is_lower[a] ? w.lower[a] : w.upper[a]));
        const __m256d far = _mm256_cvtps_pd(_mm_loadu_ps(p.near_is_lower[a] ? w.upper[a] : w.lower[a]));
        const __m256d inverse = _mm256_set1_pd(p.inverse[a]);
        enter = _mm256_max_pd(enter, _mm256_mul_pd(_mm256_sub_pd(near, _mm256_set1_pd(p.near_origin[a])), inverse));
        leave = _mm256_min_pd(leave, _mm256_mul_pd(_mm256_sub_pd(far, _mm256_set1_pd(p.far_origin[a])), inverse));
    }
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(enter, leave, _CMP_LE_OS)));
}
#else
unsigned slab_lanes_met(const ray_probe& p, const wide_node& w)
{
    double enter[wide_lanes];
    double leave[wide_lanes];
    for (int lane = 0; lane < wide_lanes; ++lane) {
        enter[lane] = w.t_from[lane];
        leave[lane] = infinity;
    }
    for (int a = 0; a < 3; ++a) {
        const float* near = p.near_is_lower[a] ? w.lower[a] : w.upper[a];
        const float* far = p.near_is_lower[a] ? w.upper[a] : w.lower[a];
        for (int lane = 0; lane < wide_lanes; ++lane) {
            const double t_near = (static_cast<double>(near[lane]) - p.near_origin[a]) * p.inverse[a];
            const double t_far = (static_cast<double>(far[lane]) - p.far_origin[a]) * p.inverse[a];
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

// Could the intersect of some record below a lane report a hit that the
// walk looks at?  Objects: where the ray (or, from t_from, its line)
// passes through the lane's box.  Boxes: also where bbox_intersect's
// parallel rule accepts them.  Empty lanes are never met.  slab is one of
// the forms of slab_lanes_met.
template <unsigned (*slab)(const ray_probe&, const wide_node&)>
[[gnu::always_inline]] inline unsigned lanes_met(const ray_probe& p, const wide_node& w)
{
    unsigned met = 0;
    if (p.slabs_at_once) {
        met = slab(p, w);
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
    if (last - first > insertion_sort_limit) {
        std::sort(first, last);
        return;
    }
    for (uint32_t* i = first + (first != last ? 1 : 0); i < last; ++i) {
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

// Writes the list positions of every record the ray may hit, in list order,
// from out[begin] on, and returns where they end.  The whole size of out is
// room to write in, checked once a leaf rather than once a position.
template <unsigned (*slab)(const ray_probe&, const wide_node&)>
[[gnu::always_inline]] inline std::size_t collect_from(const scene_list& list, const ray_probe& p,
                                                       std::vector<uint32_t>& out, std::size_t begin)
{
    const std::size_t always = list.always_tested.size();
    if (out.size() < begin + always + largest_leaf)
        grow_candidates(out, out.data() + begin, always + largest_leaf);
    uint32_t* last = out.data() + begin;
    uint32_t* room_end = out.data() + out.size() - always;
    if (!list.wide.empty()) {
        uint32_t pending[wide_lanes * deepest_node + 4];
        int top = 0;
        pending[top++] = 0;
        while (top > 0) {
            const wide_node& w = list.wide[pending[--top]];
            for (unsigned met = lanes_met<slab>(p, w); met != 0; met &= met - 1) {
                const int lane = __builtin_ctz(met);
                const uint32_t count = w.count[lane];
                if (count == 0) {
                    pending[top++] = w.child[lane];
                    continue;
                }
                if (static_cast<std::size_t>(room_end - last) < count) {
                    last = grow_candidates(out, last, always + count);
                    room_end = out.data() + out.size() - always;
                }
                const uint32_t* records = list.leaf_records.data() + w.child[lane];
                for (uint32_t i = 0; i < count; ++i)
                    *last++ = records[i];
            }
        }
    }
    last = std::copy(list.always_tested.begin(), list.always_tested.end(), last);
    uint32_t* const first = out.data() + begin;
    sort_candidates(first, last);
    return begin + static_cast<std::size_t>(last - first);
}

using candidate_collector = std::size_t (*)(const scene_list&, const ray_probe&, std::vector<uint32_t>&,
                                            std::size_t);

std::size_t collect_candidates_baseline(const scene_list& list, const ray_probe& p, std::vector<uint32_t>& out,
                                        std::size_t begin)
{
    return collect_from<slab_lanes_met>(list, p, out, begin);
}

#ifdef __SSE2__
// flattened, so that the AVX test is inlined into this AVX body
[[gnu::target("avx"), gnu::flatten]] std::size_t collect_candidates_avx(const scene_list& list, const ray_probe& p,
                                                                        std::vector<uint32_t>& out,
                                                                        std::size_t begin)
{
    return collect_from<slab_lanes_met_avx>(list, p, out, begin);
}

candidate_collector collector_for_this_cpu()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? collect_candidates_avx : collect_candidates_baseline;
}
#else
candidate_collector collector_for_this_cpu() { return collect_candidates_baseline; }
#endif

candidate_collector collect_candidates = collector_for_this_cpu();

// Starts the walk of a list: a short one position by position, a long one
// through its candidates.  The fields are stored into the new walk one by
// one: a walk made aside and copied in is read back in wider pieces than it
// was written in, which stalls the copy.
void enter_list(hierarchy_scratch& s, const scene_list& list, const ray_probe& p)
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
        w.end = collect_candidates(list, p, s.candidates, w.begin);
        s.used = w.end;
    }
}

// Steps the walk on to its next record whose test reports a hit, at t,
// counting every record tested on the way and every one skipped before it;
// false once the walk has no more.  The walk's state is held in locals
// while the records miss, which most do.  From the test on, the steps are
// the walk of every record's; a plain sphere's test is record_hit's, from
// its compact copy.
bool next_hit(trace_context& ctx, list_walk& w, const uint32_t* candidates, const object& ray,
              std::size_t& position, double& t)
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
        if (plain != nullptr && plain[position] != 0) {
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

} // namespace

void use_baseline_box_test(bool baseline)
{
    collect_candidates = baseline ? collect_candidates_baseline : collector_for_this_cpu();
}

bool search_hierarchy(trace_context& ctx, const scene_hierarchy& h, const object& ray, double& dist,
                      bool shadow, light_filter* filter)
{
    ray_probe probe;
    if (h.lists.empty() || !make_probe(ray, probe))
        return false;
    hierarchy_scratch& s = ctx.search_scratch;
    s.used = 0;
    s.walks.clear();
    enter_list(s, h.lists[0], probe);
    while (!s.walks.empty()) {
        list_walk& w = s.walks.back();
        const scene_list& list = *w.list;
        std::size_t position = 0;
        double t = 0.0;
        if (!next_hit(ctx, w, s.candidates.data(), ray, position, t)) {
            // the records after the last candidate are tested and missed
            ctx.stats.stat_intersect_tests += static_cast<int64_t>(list.records.size() - w.walked);
            s.used = w.begin;
            s.walks.pop_back();
            continue;
        }
        const object* o = list.records[position];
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
