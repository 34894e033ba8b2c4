// Threads that trace rows.  Each gets a stack of its own size, large enough
// for the deepest chain of mirror and transmission rays whatever the stack
// limit of the process; a thread the system refuses to start means fewer
// threads, never a failed run.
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

// Runs work on a thread of its own with the workers' stack and waits for it;
// an exception it throws is raised again here.  When no thread can be
// started, work runs on the calling thread.
void run_with_worker_stack(const std::function<void()>& work);

// Runs job(0) to job(count - 1) on the calling thread and up to threads - 1
// more, each taking the next job not yet taken, and waits for them all; the
// first exception a job throws is raised again here once all have ended.
void run_jobs_on_threads(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& job);

} // namespace lumivex
