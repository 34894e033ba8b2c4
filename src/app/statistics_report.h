// The statistics report that ends a complete run.
#pragma once

#include <ostream>

namespace lumivex {

struct global_info;

void print_statistics(std::ostream& out, const global_info& g);

} // namespace lumivex
