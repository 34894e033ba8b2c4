// Runs of consecutive objects of one kind, copied into the compact arrays of
// their kind's loop (geometry/sphere.h, geometry/planar.h), so that the
// nearest-hit search tests a whole run in one tight loop instead of one
// record at a time.  The records are left as they are: the runs are found
// through a table of their own.
#pragma once

#include "geometry/object.h"
#include "geometry/planar.h"
#include "geometry/sphere.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace lumivex {

struct trace_context;
struct light_filter;

// One run: consecutive objects of one kind in one list, none with a REMOVE.
struct packed_run {
    int16_t kind = type_none;
    std::vector<const object*> objects;   // its records, the first one its head
    const object* after = nullptr;        // the record after the run in its list
    sphere_run spheres;                   // SPHERE
    flat_run flats;                       // the flat kinds

    const object* head() const { return objects.front(); }
};

// A place in a list where the walk leaves its record-by-record test: the
// head of a run, or a box whose contents hold runs (at any depth).  The stops
// of a list are chained in list order, so that a walk compares each record
// it reaches with one pointer, the record of its next stop.
struct run_stop {
    const object* record = nullptr;
    const packed_run* run = nullptr;        // the run that starts here, or none for a box
    const run_stop* contents = nullptr;     // a box's: the first stop of its contents
    const run_stop* next = nullptr;         // the next stop of the same list, or none
};

// Every run of the scene and the stops that lead to them; the records are
// left as they are.
class packed_runs {
public:
    packed_runs() = default;
    // Packs the runs of every list reachable from world, after prepare.
    explicit packed_runs(const object* world);

    bool empty() const { return runs_.empty(); }

    // The first stop of a search that starts at list: the world's, or none
    // (a list walked without its runs gives the same answer, more slowly).
    const run_stop* first_stop(const object* list) const { return list == world_ ? world_first_ : nullptr; }

private:
    const run_stop* stops_of(const object* first,
                             const std::unordered_map<const object*, const run_stop*>& contents_first);

    std::deque<packed_run> runs_;
    std::deque<run_stop> stops_;
    const object* world_ = nullptr;
    const run_stop* world_first_ = nullptr;
};

// Tests the run's objects in order, exactly as the record-by-record walk of
// nearest_hit does, and adds the run's counters in one step.  Returns true
// when a shadow search met an opaque object (ctx.hit_object is it).
bool search_packed_run(trace_context& ctx, const packed_run& run, const object& ray, double& dist,
                       bool shadow, light_filter* filter);

} // namespace lumivex
