/*
 * Gathers neighbouring records of one kind into compact arrays and tests a ray against such a run
 * block by block. The constructor visits each list reachable from the world once, chains the
 * list's runs in order, and then indexes the first runs of box contents by the address of their
 * first record. search_packed_run takes a block's hits in list order, so nearest-hit ties, shadow
 * stops and counters come out as in the record-by-record walk.
 */
#include "trace/packed_runs.h"

#include "base/report.h"
#include "trace/nearest_hit.h"
#include "trace/trace_context.h"

#include <unordered_set>
#include <utility>

namespace lumivex {

namespace {

// A REMOVE needs the hole test that record_hit makes after each intersect, and a child is a list
// to be walked itself, so a record with either stays out of the runs.
bool packable(const object& o)
{
    const bool kind = o.type == SPHERE || o.type == PARALLELOGRAM || o.type == TRIANGLE || o.type == RING ||
                      o.type == SMOOTH_TRIANGLE;
    return kind && o.remove == nullptr && o.child == nullptr;
}

// The longest run of o's kind that starts at o.
packed_run run_from(const object* o)
{
    // The caller passes a packable o; with any other the run would be empty and after would still
    // be o, so the constructor's loop would not advance.
    packed_run run;
    run.kind = o->type;
    run.flats.kind = o->type;
    for (; o != nullptr && o->type == run.kind && packable(*o); o = o->next) {
        run.objects.push_back(o);
        if (o->type == SPHERE)
            run.spheres.add(*o);
        else
            run.flats.add(*o);
    }
    run.after = o;
    return run;
}

// The counters of a run, added to the context's in one step.
struct run_counts {
    int64_t tests = 0;
    int64_t hits = 0;

    void add_to(statistics& stats) const
    {
        stats.stat_intersect_tests += tests;
        stats.stat_object_hits += hits;
    }
};

} // namespace

packed_runs::packed_runs(const object* world) : world_(world)
{
    // every list: the world, then the contents of each box met, each once
    std::vector<const object*> lists;
    // Boxes may share their contents: keyed by first record, a shared list is packed once and gets
    // a single table entry.
    std::unordered_set<const object*> seen;
    std::vector<list_entry> contents;
    if (world != nullptr)
        lists.push_back(world);
    while (!lists.empty()) {
        const object* first = lists.back();
        lists.pop_back();
        if (!seen.insert(first).second)
            continue;
        packed_run* last = nullptr;
        for (const object* o = first; o != nullptr;) {
            if (o->child != nullptr)
                lists.push_back(o->child);
            if (!packable(*o)) {
                o = o->next;
                continue;
            }
            packed_run run = run_from(o);
            o = run.after;
            // a lone object gains nothing from a loop of its own
            if (run.objects.size() < 2)
                continue;
            // A deque keeps its elements in place as it grows, so last, the next links and the
            // table's pointers stay valid.
            packed_run& added = runs_.emplace_back(std::move(run));
            if (last != nullptr)
                last->next = &added;
            else if (first == world)
                world_first_ = &added;
            else
                contents.push_back({first, &added});
            last = &added;
        }
    }
    index_contents(contents);
}

void packed_runs::index_contents(const std::vector<list_entry>& lists)
{
    if (lists.empty())
        return;
    // A power of two lets mask_ replace a modulo, and twice the entries leaves empty slots, on
    // which every probe ends: 3 lists give 8 slots.
    std::size_t size = 4;
    while (size < 2 * lists.size())
        size *= 2;
    table_.assign(size, list_entry{});
    mask_ = size - 1;
    for (const list_entry& e : lists) {
        std::size_t slot = slot_of(e.first);
        while (table_[slot].first != nullptr)
            slot = (slot + 1) & mask_;
        table_[slot] = e;
    }
}

bool search_packed_run(trace_context& ctx, const packed_run& run, const object& ray, double& dist,
                       bool shadow, light_filter* filter)
{
    const ray_terms terms = terms_of(ray);
    const std::size_t count = run.objects.size();
    run_counts counts;
    step_hits hits;
    for (std::size_t first = 0; first < count; first += run_step) {
        const std::size_t n = count - first < run_step ? count - first : run_step;
        if (run.kind == SPHERE)
            sphere_run_hits(run.spheres, first, n, terms, hits);
        else
            flat_run_hits(run.flats, first, n, terms, hits);
        // the hits in list order, as the walk would take them
        for (std::size_t h = 0; h < hits.count; ++h) {
            const double t = hits.t[h];
            const object* o = run.objects[first + hits.index[h]];
            ++counts.hits;
            if (take_object_hit(ctx, *o, t, dist, shadow, filter)) {
                // index counts from the block's start and earlier blocks are already added, so a
                // stop at index 5 of the second block counts run_step + 6 tests.
                counts.tests += hits.index[h] + 1;
                counts.add_to(ctx.stats);
                return true;
            }
        }
        counts.tests += static_cast<int64_t>(hits.fault);
        // Faults are raised only after the block's hits are taken, so a shadow search stopped by
        // an opaque object returns first.
        if (hits.fault < n) {
            counts.add_to(ctx.stats);
            fatal_error(error::flat_edges_parallel);
        }
    }
    counts.add_to(ctx.stats);
    return false;
}

} // namespace lumivex
