// The work counters of a run, added up over threads and passes.
#pragma once

#include <cstdint>
#include <vector>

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

// Every counter, in the order of the fields, for code that treats them alike.
using statistics_counter = int64_t statistics::*;
inline constexpr statistics_counter all_counters[] = {
    &statistics::stat_object_hits,    &statistics::stat_primary_rays,    &statistics::stat_lamp_rays,
    &statistics::stat_secondary_rays, &statistics::stat_bbox_hits,       &statistics::stat_intersect_tests,
    &statistics::stat_pattern_checks};

// Counters packed small, for keeping many of them (a pixel's, say): each a
// number of seven bits a byte, the low ones first, so that a count below 128
// takes one byte.  unpack_counters reads what pack_counters appended and
// moves at past it.
void pack_counters(std::vector<uint8_t>& out, const statistics& s);
statistics unpack_counters(const uint8_t*& at);

} // namespace lumivex
