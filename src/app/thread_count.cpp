#include "app/thread_count.h"

#include <sched.h>
#include <thread>

namespace lumivex {

unsigned default_thread_count()
{
    // the CPUs this process may use
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // a mask too small for the machine, or none at all: every core
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

} // namespace lumivex
