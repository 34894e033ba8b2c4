// The adaptive form's first pass: the noise-free one-ray picture that decides
// which pixels get a grid of samples, traced on threads before any row.
#pragma once

#include "base/statistics.h"
#include "scan/thread_pool.h"
#include "scene/settings.h"
#include "trace/antialias.h"
#include "trace/list_hierarchy.h"

#include <cstddef>

namespace lumivex {

// Traces the adaptive form's noise-free picture into pixels before any row
// is rendered, on up to threads threads of the pool (on the calling thread
// when the pool has none to spare); returns the work, every ray of it.  The
// first fault in row order is raised again here once every thread is done.
statistics decide_supersampling(const global_info& g, const scene_hierarchy* hierarchy, thread_pool& pool,
                                unsigned threads, std::size_t nesting_depth, supersample_map& pixels);

} // namespace lumivex
