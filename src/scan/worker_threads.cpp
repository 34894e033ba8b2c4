#include "scan/worker_threads.h"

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

} // namespace lumivex
