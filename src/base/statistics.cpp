#include "base/statistics.h"

namespace lumivex {

void statistics::add(const statistics& other)
{
    stat_object_hits += other.stat_object_hits;
    stat_primary_rays += other.stat_primary_rays;
    stat_lamp_rays += other.stat_lamp_rays;
    stat_secondary_rays += other.stat_secondary_rays;
    stat_bbox_hits += other.stat_bbox_hits;
    stat_intersect_tests += other.stat_intersect_tests;
    stat_pattern_checks += other.stat_pattern_checks;
}

} // namespace lumivex
