#include "trace/list_hierarchy.h"

#include "geometry/search_box.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace lumivex {

namespace {

// Added to every box: covers underflow in the tests of tiny records, and
// the drift along parallel axes.
constexpr double absolute_padding = 1e-100;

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
        w.t_from[lane] = std::numeric_limits<float>::quiet_NaN();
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
                const color_info& trans = o.attr.trans;
                const bool clear = trans.red == 0 && trans.green == 0 && trans.blue == 0;
                list.plain_sphere[i] = clear ? plain_without_trans : plain_with_trans;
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
    // a spare entry after the last leaf: the search copies a leaf of one as a pair
    list.leaf_records.push_back(0);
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

} // namespace lumivex
