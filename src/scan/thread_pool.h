// The one pool of threads of a run: rows, the adaptive pass and the PNG
// compression all run on it, so that -threads and the CPU mask decide how
// many threads a run has.  Each thread has a stack of its own size, large
// enough for the deepest chain of mirror and transmission rays whatever the
// stack limit of the process; a thread the system refuses to start means a
// smaller pool, never a failed run.
#pragma once

#include "base/job_runner.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace lumivex {

// Room for the ray depth bound many times over (a level takes under a
// kilobyte, a few in the sanitizer builds); untouched pages cost nothing.
inline constexpr std::size_t worker_stack_bytes = std::size_t{64} << 20;

class thread_pool final : public job_runner {
public:
    // Starts up to threads threads, each with a stack of stack_bytes; after
    // the first that cannot be started no more are tried.
    explicit thread_pool(unsigned threads, std::size_t stack_bytes = worker_stack_bytes);
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;
    // Runs the jobs still queued, then ends every thread.
    ~thread_pool() override;

    // Queues job; false when every thread is held by hold_thread_for.
    bool offer(std::function<void()> job) override;
    unsigned size() const override { return static_cast<unsigned>(threads_.size()); }

    // Runs work on a thread of the pool, which takes no queued job meanwhile,
    // and waits for it; an exception it throws is raised again here.  With no
    // thread in the pool, work runs on the calling thread.
    void hold_thread_for(const std::function<void()>& work);
    // Runs copies of work, one a thread (as many as the pool has threads not
    // held, at most copies), and waits for them all; on the calling thread
    // when there is none.  work must not throw.
    void run_copies(unsigned copies, const std::function<void()>& work);
    // Runs job(0) to job(count - 1) on the threads not held (on the calling
    // thread when there is none), each taking the next not yet taken, and
    // waits for them all; the first exception a job throws is raised again
    // here once all have ended.
    void run_indexed(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    void serve();

    std::function<void()> serve_;   // what every thread runs
    std::vector<pthread_t> threads_;
    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    unsigned held_ = 0;      // threads running hold_thread_for's work
    bool stopping_ = false;
};

} // namespace lumivex
