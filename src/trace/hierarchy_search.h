// The search of the world through its hierarchy.  It gives exactly what the
// walk of every record would give: it collects the records whose intersect
// could report a hit for the ray (a superset, never missing one), replays
// their tests in list order through the walk's own steps, and counts the
// records it skips as tested and missed, which is what their intersect would
// have answered.
#pragma once

#include "geometry/object.h"
#include "trace/list_hierarchy.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

struct trace_context;
struct light_filter;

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
