// Jobs handed to threads that the giver does not own: the image writers
// below the scan use the run's one pool of threads through this.
#pragma once

#include <cstddef>
#include <functional>

namespace lumivex {

class job_runner {
public:
    virtual ~job_runner() = default;

    // Queues job for a thread of the runner, or returns false when the runner
    // has no thread to spare, and the caller does the work itself.  A job
    // must not throw.
    virtual bool offer(std::function<void()> job) = 0;
    // How many threads run jobs (0: none could be started).
    virtual unsigned size() const = 0;
};

// Runs job(0) to job(count - 1), in any order and on any threads, and
// returns once every one has ended.  A job does not throw.
using parallel_jobs = std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

} // namespace lumivex
