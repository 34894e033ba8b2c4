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
#include <vector>

namespace lumivex {

struct trace_context;
struct light_filter;

// One run: consecutive objects of one kind in one list, none with a REMOVE.
struct packed_run {
    int16_t kind = type_none;
    std::vector<const object*> objects;   // its records, the first one its head
    const object* after = nullptr;        // the record after the run in its list
    const packed_run* next = nullptr;     // the next run of the same list, or none
    sphere_run spheres;                   // SPHERE
    flat_run flats;                       // the flat kinds

    const object* head() const { return objects.front(); }
};

// Every run of the scene, chained list by list in list order, so that a walk
// compares each record it reaches with one pointer, the head of the next run
// of its list.  The records are left as they are: a list's first run is
// found from the list's first record.
class packed_runs {
public:
    packed_runs() = default;
    // Packs the runs of every list reachable from world, after prepare.
    explicit packed_runs(const object* world);

    bool empty() const { return runs_.empty(); }

    // The first run of the world, when list is the world; else none (a list
    // walked without its runs gives the same answer, more slowly).
    const packed_run* first_run(const object* list) const { return list == world_ ? world_first_ : nullptr; }

    // The first run of a box's contents, which start at first; or none.
    const packed_run* contents_run(const object* first) const
    {
        if (table_.empty())
            return nullptr;
        for (std::size_t slot = slot_of(first);; slot = (slot + 1) & mask_) {
            const list_entry& e = table_[slot];
            if (e.first == first || e.first == nullptr)
                return e.run;
        }
    }

private:
    // A list's first record and its first run; open addressing on the
    // record's address, at most half full, so that a box whose contents
    // have no run finds an empty slot at once.
    struct list_entry {
        const object* first = nullptr;
        const packed_run* run = nullptr;
    };

    std::size_t slot_of(const object* first) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(first);
        return static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ULL >> 32) & mask_;
    }
    void index_contents(const std::vector<list_entry>& lists);

    std::deque<packed_run> runs_;
    std::vector<list_entry> table_;
    std::size_t mask_ = 0;
    const object* world_ = nullptr;
    const packed_run* world_first_ = nullptr;
};

// Tests the run's objects in order, exactly as the record-by-record walk of
// nearest_hit does, and adds the run's counters in one step.  Returns true
// when a shadow search met an opaque object (ctx.hit_object is it).
bool search_packed_run(trace_context& ctx, const packed_run& run, const object& ray, double& dist,
                       bool shadow, light_filter* filter);

} // namespace lumivex
