// The work counters of a run, added up over threads and passes.
#pragma once

#include <cstdint>

namespace lumivex {

// 64-bit, so that a large render never reports a negative number of rays.
struct statistics {
    int64_t stat_object_hits = 0;     // accepted hits on objects other than boxes
    int64_t stat_primary_rays = 0;    // pixels traced
    int64_t stat_lamp_rays = 0;       // shadow searches toward lamps
    int64_t stat_secondary_rays = 0;  // mirror and transmission rays handed to the tracer
    int64_t stat_bbox_hits = 0;       // descents into bounding boxes
    int64_t stat_intersect_tests = 0; // intersect calls of the nearest-hit search
    int64_t stat_pattern_checks = 0;  // pattern shapes tested against a point

    void add(const statistics& other);
};

} // namespace lumivex
