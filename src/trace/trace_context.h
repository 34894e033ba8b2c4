// The state one trace carries from call to call.  The scan loop owns one
// context; nothing the renderer changes while tracing lives anywhere else, so
// rows could be traced on several threads, one context each.
#pragma once

#include "base/statistics.h"
#include "geometry/object.h"
#include "scene/settings.h"
#include "trace/hierarchy_search.h"
#include "trace/ray_fold.h"

#include <deque>
#include <vector>

namespace lumivex {

class supersample_map;
struct packed_run;

// Where the walk goes on after a box's contents: the record after the box,
// and the next packed run of its list (packed_runs.h).
struct walk_resume {
    const object* next;
    const packed_run* run;
};

struct trace_context {
    explicit trace_context(const global_info& scene);
    // For a scene whose boxes nest nesting_depth deep, found once for many contexts.
    trace_context(const global_info& scene, std::size_t nesting_depth);

    const global_info& g;
    const scene_hierarchy* hierarchy = nullptr;   // built over the world's long lists, or none
    const object* hit_object = nullptr;   // nearest object so far, or the shadow's blocker
    bool hit_stop = false;                // a shadow search met an opaque object
    vector entry_point{};                 // where the last ray entering a transparent object crossed it
    int16_t noise_seed;                   // the dither generator's seed
    int64_t pixel_rays = 0;               // mirror and transmission rays searched for this pixel
    statistics stats{};
    object ray_template;                  // a fresh RAY record, copied for every new ray
    // The ray of the shadow searches toward the lamps: the template's copy,
    // made once, whose origin and direction each search sets.  No search
    // nests inside one, so one record serves them all.
    object shadow_ray;
    // The mirror and transmission rays, one record per depth of the trace,
    // copies of the template made when a depth is first reached, whose
    // origin, direction and side each new ray sets: a ray's trace is over
    // before the next ray of its depth is made, and no search writes into
    // its ray.  A deque, so that a deeper record never moves a shallower one.
    std::deque<object> secondary_rays;
    std::vector<walk_resume> resume;      // where the search goes on after a box's contents
    hierarchy_scratch search_scratch;     // the candidates of a search through the hierarchy
    fold_recorder fold;                   // records the ray trees into a fold, when started
    fold_replayer replayer;               // colours trees kept from a fold
    // Anti-aliasing (see antialias.h): which pixels get a grid of samples
    // (none without a map), and a trace that adds no dither noise and draws
    // none, for the adaptive form's decision.
    const supersample_map* supersample = nullptr;
    bool noise_free = false;
};

// How deeply boxes nest in the list (0 for a list without boxes).
std::size_t box_nesting_depth(const object* first);

} // namespace lumivex
