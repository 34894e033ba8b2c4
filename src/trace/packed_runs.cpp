#include "trace/packed_runs.h"

#include "base/report.h"
#include "trace/nearest_hit.h"
#include "trace/trace_context.h"

#include <utility>

namespace lumivex {

namespace {

bool packable(const object& o)
{
    const bool kind = o.type == SPHERE || o.type == PARALLELOGRAM || o.type == TRIANGLE || o.type == RING ||
                      o.type == SMOOTH_TRIANGLE;
    return kind && o.remove == nullptr && o.child == nullptr;
}

// The longest run of o's kind that starts at o.
packed_run run_from(const object* o)
{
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
    // every list, the contents of each box before the list that holds it;
    // a list met twice is packed once
    std::unordered_map<const object*, const run_stop*> first_stop_of;
    std::vector<std::pair<const object*, bool>> pending;   // a list, and whether its boxes are queued
    if (world != nullptr)
        pending.emplace_back(world, false);
    while (!pending.empty()) {
        auto& [first, queued] = pending.back();
        const object* list = first;
        if (first_stop_of.contains(list)) {
            pending.pop_back();
        } else if (!queued) {
            queued = true;
            for (const object* o = list; o != nullptr; o = o->next)
                if (o->child != nullptr && !first_stop_of.contains(o->child))
                    pending.emplace_back(o->child, false);
        } else {
            pending.pop_back();
            first_stop_of.emplace(list, stops_of(list, first_stop_of));
        }
    }
    if (world != nullptr)
        world_first_ = first_stop_of.at(world);
}

// The stops of the list from first, chained; its boxes' contents are done.
const run_stop* packed_runs::stops_of(const object* first,
                                      const std::unordered_map<const object*, const run_stop*>& contents_first)
{
    const run_stop* head = nullptr;
    run_stop* last = nullptr;
    auto chain = [&](const run_stop& stop) {
        run_stop& added = stops_.emplace_back(stop);
        (last == nullptr ? head : last->next) = &added;
        last = &added;
    };
    for (const object* o = first; o != nullptr;) {
        if (o->child != nullptr) {
            if (const run_stop* contents = contents_first.at(o->child); contents != nullptr)
                chain({o, nullptr, contents, nullptr});
            o = o->next;
            continue;
        }
        if (!packable(*o)) {
            o = o->next;
            continue;
        }
        packed_run run = run_from(o);
        o = run.after;
        // a lone object gains nothing from a loop of its own
        if (run.objects.size() < 2)
            continue;
        chain({run.head(), &runs_.emplace_back(std::move(run)), nullptr, nullptr});
    }
    return head;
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
                counts.tests += hits.index[h] + 1;
                counts.add_to(ctx.stats);
                return true;
            }
        }
        counts.tests += static_cast<int64_t>(hits.fault);
        if (hits.fault < n) {
            counts.add_to(ctx.stats);
            fatal_error(error::flat_edges_parallel);
        }
    }
    counts.add_to(ctx.stats);
    return false;
}

} // namespace lumivex
