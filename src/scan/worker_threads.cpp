#include "scan/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace lumivex {

namespace {

extern "C" void* run_work(void* work)
{
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// A thread with the workers' stack running work, or false when the system
// refuses one (too many threads, no address space left).
bool start_thread(pthread_t& thread, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool started = pthread_attr_setstacksize(&attributes, worker_stack_bytes) == 0 &&
                   pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

unsigned worker_threads::start(unsigned count, std::function<void()> work)
{
    join();
    work_ = std::move(work);
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        pthread_t thread;
        if (!start_thread(thread, work_))
            break;
        threads_.push_back(thread);
    }
    return size();
}

void worker_threads::join()
{
    for (pthread_t thread : threads_)
        pthread_join(thread, nullptr);
    threads_.clear();
}

void run_jobs_on_threads(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    std::mutex fault_lock;
    std::exception_ptr fault;
    const std::function<void()> take_jobs = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                job(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(fault_lock);
                if (!fault)
                    fault = std::current_exception();
            }
        }
    };
    // the calling thread takes jobs too
    worker_threads helpers;
    if (threads > 1 && count > 1)
        helpers.start(static_cast<unsigned>(std::min<std::size_t>(threads, count)) - 1, take_jobs);
    take_jobs();
    helpers.join();
    if (fault)
        std::rethrow_exception(fault);
}

} // namespace lumivex
