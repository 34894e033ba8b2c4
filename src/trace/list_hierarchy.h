// A bounding volume hierarchy over every long list of the scene (the world
// and the contents of each box), built once before tracing.
//
// A search through it gives exactly what the walk of every record would give:
// it collects the records whose intersect could report a hit for the ray (a
// superset, never missing one), replays their tests in list order through the
// walk's own steps, and counts the records it skips as tested and missed, which
// is what their intersect would have answered.
#pragma once

#include "geometry/object.h"
#include "geometry/sphere.h"
#include "trace/packed_runs.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumivex {

struct trace_context;
struct light_filter;

// The hierarchy of a list, four boxes side by side in each node, one lane
// each, so that a ray is tested against all four at once.  A lane holds an
// inner node (the wide node child[lane]), a leaf (count entries of
// leaf_records from child[lane]), or nothing (an empty box, which no ray
// meets).  The boxes are kept as floats, rounded outward from the build's
// own: a box only has to hold every hit, and a million faces take half the
// memory.
constexpr int wide_lanes = 4;

struct wide_node {
    float lower[3][wide_lanes];
    float upper[3][wide_lanes];
    float t_from[wide_lanes];           // -infinity where hits behind the ray matter, else 0
    uint32_t child[wide_lanes];
    uint32_t count[wide_lanes];         // 0 for an inner node or nothing
    uint8_t holds_boxes[wide_lanes];    // holds a box record, met by the box's own slab rule
};

// One list of the scene, as an array in list order.
struct scene_list {
    bool in_order = true;                   // short: walked record by record, no candidates
    std::vector<const object*> records;
    std::vector<int32_t> contents;          // per record: the list of a box's contents, or -1
    std::vector<wide_node> wide;            // the root's lanes first; empty when no record has a box
    std::vector<uint32_t> leaf_records;     // list positions, leaf by leaf
    std::vector<uint32_t> always_tested;    // positions of records no box can bound, ascending
    // per record of a long list: whether it is a sphere without REMOVE, and
    // then what its test reads, so that a candidate the ray misses is
    // tested without reaching its record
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

// Runs job(0) to job(count - 1), in any order and on any threads, and
// returns once every one has ended.  A job does not throw.
using parallel_jobs = std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

// The jobs one after another, on the calling thread.
void run_jobs_in_turn(std::size_t count, const std::function<void(std::size_t)>& job);

// The hierarchy of every long list; the parts of a large one are built as
// jobs of run_jobs.
scene_hierarchy build_scene_hierarchy(const object* world, const parallel_jobs& run_jobs = run_jobs_in_turn);

// Where a search stands in one list.
struct list_walk {
    const scene_list* list;
    std::size_t begin;         // where its candidates start in the scratch buffer
    std::size_t next;          // next candidate, or next position of a short list
    std::size_t end;           // end of the candidates (short list: its length)
    std::size_t walked;        // positions counted as tested so far
};

// The working storage of searches, kept in the trace context so that a
// search allocates only while its buffers grow.  The candidates in use are
// those below used: the buffer only grows, and all of it is room to write
// the candidates of a list in, without a check per position.
struct hierarchy_scratch {
    std::vector<uint32_t> candidates;
    std::size_t used = 0;
    std::vector<list_walk> walks;
};

// The search of the world for a ray, as nearest_hit would make it; false
// (with nothing changed) when the ray is one the hierarchy does not serve,
// such as a ray with a non-finite or vanishing direction.
bool search_hierarchy(trace_context& ctx, const scene_hierarchy& h, const object& ray, double& dist,
                      bool shadow, light_filter* filter);

// Whether searches test boxes in the form every processor of the kind has
// rather than the widest form this one offers (the default); both give the
// same candidates.  For tests, called while no search runs.
void use_baseline_box_test(bool baseline);

} // namespace lumivex
