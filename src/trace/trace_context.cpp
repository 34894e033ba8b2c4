/*
 * Sets up one trace's state from the scene, sizing its search stacks by how deeply the world's
 * boxes nest.
 */
#include "trace/trace_context.h"

#include "base/vector.h"
#include "geometry/record_walk.h"
#include "scene/records.h"

namespace lumivex {

trace_context::trace_context(const global_info& scene) : trace_context(scene, box_nesting_depth(scene.scene.world)) {}

// shadow_ray copies ray_template, so ray_template must stay declared before it: members initialise
// in declaration order.
trace_context::trace_context(const global_info& scene, std::size_t nesting_depth)
    : g(scene), noise_seed(initial_noise_seed), ray_template(new_ray(scene)), shadow_ray(ray_template)
{
    // sized once, so that no search ever allocates
    resume.reserve(nesting_depth + 1);
    search_scratch.walks.reserve(nesting_depth + 1);
}

std::size_t box_nesting_depth(const object* first)
{
    std::size_t deepest = 0;
    for_each_record(first, walk_scope::whole_list, [&deepest](const object&, std::size_t depth) {
        // Records at depths 0, 1, 2, 1 leave 2, for which the constructor reserves 3 entries.
        if (depth > deepest)
            deepest = depth;
    });
    return deepest;
}

} // namespace lumivex
