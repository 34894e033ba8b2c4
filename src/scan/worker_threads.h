// Threads started for one piece of work, outside the run's pool: the band
// files of a merge are read before the pool is made.  Each gets the workers'
// stack; a thread the system refuses to start means fewer threads, never a
// failed run.
#pragma once

#include "scan/thread_pool.h"

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <vector>

namespace lumivex {


class worker_threads {
public:
    worker_threads() = default;
    worker_threads(const worker_threads&) = delete;
    worker_threads& operator=(const worker_threads&) = delete;
    ~worker_threads() { join(); }

    // Starts up to count threads that each run work; after the first that
    // cannot be started no more are tried.  Returns how many run (maybe 0).
    // work must not throw.
    unsigned start(unsigned count, std::function<void()> work);
    // Waits for every thread started.
    void join();
    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

private:
    std::function<void()> work_;
    std::vector<pthread_t> threads_;
};

} // namespace lumivex
