// A bounding volume hierarchy over every long list of the scene (the world
// and the contents of each box), built once before tracing; its search is
// in hierarchy_search.h.
#pragma once

#include "base/job_runner.h"
#include "geometry/object.h"
#include "geometry/sphere.h"
#include "trace/packed_runs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumivex {

// The hierarchy of a list, four boxes side by side in each node, one lane
// each, so that a ray is tested against all four at once.  A lane holds an
// inner node (the wide node child[lane]), a leaf (count entries of
// leaf_records from child[lane]), or nothing (an empty box, which no ray
// meets).  The boxes are kept as floats, rounded outward from the build's
// own: a box only has to hold every hit, and a million faces take half the
// memory.
constexpr int wide_lanes = 4;

// No binary node is deeper than this: deeper ones are leaves, however full.
// A walk of the wide nodes holds at most this many levels.
constexpr int deepest_node = 64;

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

struct wide_node {
    float lower[3][wide_lanes];
    float upper[3][wide_lanes];
    float t_from[wide_lanes];           // -infinity where hits behind the ray matter, NaN for nothing, else 0
    uint32_t child[wide_lanes];
    uint32_t count[wide_lanes];         // 0 for an inner node or nothing
    uint8_t holds_boxes[wide_lanes];    // holds a box record, met by the box's own slab rule
};

// What a list's plain_sphere says of a record; a shadow search that hits
// a plain sphere without transparency needs nothing else of its record.
enum plain_kind : uint8_t { not_plain = 0, plain_with_trans = 1, plain_without_trans = 2 };

// One list of the scene, as an array in list order.
struct scene_list {
    bool in_order = true;                   // short: walked record by record, no candidates
    std::vector<const object*> records;
    std::vector<int32_t> contents;          // per record: the list of a box's contents, or -1
    std::vector<wide_node> wide;            // the root's lanes first; empty when no record has a box
    std::vector<uint32_t> leaf_records;     // list positions, leaf by leaf
    std::vector<uint32_t> always_tested;    // positions of records no box can bound, ascending
    // per record of a long list: whether it is a sphere without REMOVE
    // (a plain_kind), and then what its test reads, so that a candidate the
    // ray misses is tested without reaching its record
    std::vector<uint8_t> plain_sphere;
    std::vector<sphere_terms> spheres;
};

// Every list of the scene; the world is the first.  Where no list is long,
// the walk tests the runs of one kind from their compact copies.
struct scene_hierarchy {
    std::vector<scene_list> lists;
    std::size_t long_lists = 0;   // lists that have candidates: without any, searches walk
    packed_runs runs;             // packed only for a scene without long lists
};

// Lists at least this long get a hierarchy; shorter ones are walked in order.
// Measured on lists of spheres: the walk costs about 6 ns a record, a search
// through a hierarchy about 100 ns whatever the length, so the hierarchy
// pays from about 20 records on.
constexpr std::size_t hierarchy_threshold = 20;

// The jobs one after another, on the calling thread.
void run_jobs_in_turn(std::size_t count, const std::function<void(std::size_t)>& job);

// The hierarchy of every long list; the parts of a large one are built as
// jobs of run_jobs.
scene_hierarchy build_scene_hierarchy(const object* world, const parallel_jobs& run_jobs = run_jobs_in_turn);

} // namespace lumivex
