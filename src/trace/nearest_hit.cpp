#include "trace/nearest_hit.h"

#include "base/report.h"
#include "trace/hierarchy_search.h"
#include "trace/packed_runs.h"
#include "trace/surface_patterns.h"

namespace lumivex {

bool is_opaque(const object& o, int16_t threshold_int)
{
    const color_info& trans = o.attr.trans;
    return trans.red < threshold_int && trans.green < threshold_int && trans.blue < threshold_int;
}

void dim_filter(light_filter& filter, const color_info& trans)
{
    const double r = trans.red / 255.0;
    const double g = trans.green / 255.0;
    const double b = trans.blue / 255.0;
    filter.red = filter.red * (r * r);
    filter.green = filter.green * (g * g);
    filter.blue = filter.blue * (b * b);
}

namespace {

// The walk of the list, record by record, for a search the hierarchy does
// not answer: kept apart, so that a search it answers pays for none of the
// walk's set-up.
[[gnu::noinline]] const object* walk_list(trace_context& ctx, const object* list, const object& ray, double& dist,
                                          bool shadow, light_filter* filter)
{
    const scene_hierarchy* h = ctx.hierarchy;
    // A box's contents are searched in place, where a nested search would
    // start; when they end, the walk resumes after the box.  This is not the
    // shared record walk: the contents of a box the ray misses are skipped,
    // a shadow ray stops at the first opaque caster, and the resume stack is
    // the context's own, sized once so that no search allocates.  A packed
    // run of one kind is tested in one loop, with the same results: run is
    // the next run of the list walked, and at its first record.
    const packed_runs* runs = h != nullptr ? &h->runs : nullptr;
    const packed_run* run = runs != nullptr ? runs->first_run(list) : nullptr;
    const object* at = run != nullptr ? run->head() : nullptr;
    const object* o = list;
    for (;;) {
        if (o == nullptr) {
            if (ctx.resume.empty())
                break;
            o = ctx.resume.back().next;
            run = ctx.resume.back().run;
            at = run != nullptr ? run->head() : nullptr;
            ctx.resume.pop_back();
            continue;
        }
        if (o == at) {
            if (search_packed_run(ctx, *run, ray, dist, shadow, filter))
                return ctx.hit_object;
            o = run->after;
            run = run->next;
            at = run != nullptr ? run->head() : nullptr;
            continue;
        }
        double t = 0.0;
        if (!record_hit(ctx, *o, ray, t)) {
            o = o->next;
            continue;
        }
        if (o->type == BBOX) {
            ctx.stats.stat_bbox_hits++;
            ctx.resume.push_back({o->next, run});
            o = o->child;
            run = runs != nullptr ? runs->contents_run(o) : nullptr;
            at = run != nullptr ? run->head() : nullptr;
            continue;
        }
        ctx.stats.stat_object_hits++;
        if (take_object_hit(ctx, *o, t, dist, shadow, filter))
            return o;
        o = o->next;
    }
    return ctx.hit_object;
}

} // namespace

const object* nearest_hit(trace_context& ctx, const object* list, const object& ray, double& dist,
                          bool shadow, light_filter* filter)
{
    if (ray.type != RAY)
        fatal_error(error::nearest_hit_not_ray);
    dist = no_hit_distance;
    ctx.hit_object = nullptr;
    ctx.hit_stop = false;
    ctx.resume.clear();
    // long lists answer from their hierarchy, with the counts of this walk
    const scene_hierarchy* h = ctx.hierarchy;
    if (h != nullptr && h->long_lists > 0 && list == ctx.g.scene.world &&
        search_hierarchy(ctx, *h, ray, dist, shadow, filter))
        return ctx.hit_object;
    return walk_list(ctx, list, ray, dist, shadow, filter);
}

} // namespace lumivex
