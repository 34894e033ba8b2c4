/*
 * hardware_concurrency may return 0 when the count is unknown, hence the minimum.
 */
#include "driver/thread_count.h"

#include <algorithm>
#include <thread>

namespace lumivex {

unsigned default_thread_count() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace lumivex
