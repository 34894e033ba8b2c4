/*
 * Prepares the state a tracing thread works with, reserving its search buffers up front from how
 * deeply the scene's child lists nest.
 */
#include "render/trace_context.h"

#include "geometry/vector.h"
#include "scene/block_reader.h"

#include <utility>

namespace lumivex {

trace_context::trace_context(const global_info& scene) : trace_context(scene, box_nesting_depth(scene.world)) {}

trace_context::trace_context(const global_info& scene, std::size_t nesting_depth)
    : g(scene), noise_seed(initial_noise_seed), ray_template(new_ray(scene))
{
    // sized once, so that no search ever allocates
    resume.reserve(nesting_depth + 1);
    search_scratch.walks.reserve(nesting_depth + 1);
}

std::size_t box_nesting_depth(const object* first)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const object*, std::size_t>> pending;
    if (first != nullptr)
        pending.emplace_back(first, 0);
    while (!pending.empty()) {
        auto [o, depth] = pending.back();
        pending.pop_back();
        // Siblings are followed in place and child lists wait in pending, so deep nesting costs no
        // call stack. A box inside a box gives 2, a flat or empty scene 0.
        for (; o != nullptr; o = o->next) {
            if (o->child != nullptr) {
                if (depth + 1 > deepest)
                    deepest = depth + 1;
                pending.emplace_back(o->child, depth + 1);
            }
        }
    }
    return deepest;
}

} // namespace lumivex
