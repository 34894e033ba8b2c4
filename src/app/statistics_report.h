// The statistics report that ends a complete run.
#pragma once

#include "base/statistics.h"

#include <ostream>

namespace lumivex {

struct global_info;

// The scene's counts, the work of the scan and the image's settings.
void print_statistics(std::ostream& out, const global_info& g, const statistics& work);

} // namespace lumivex
