#include "scan/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace lumivex {

namespace {

extern "C" void* serve_pool(void* pool)
{
    (*static_cast<std::function<void()>*>(pool))();
    return nullptr;
}

// A thread with a stack of stack_bytes running work, or false when the
// system refuses one (too many threads, no address space left).
bool start_thread(pthread_t& thread, std::function<void()>& work, std::size_t stack_bytes)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, serve_pool, &work) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// The end of a job that its giver waits for, shared by the two so that
// whichever lets go of it last frees it.  A mutex and a condition, not a
// future: a thread waiting on a condition still takes the signals that end a
// run under every sanitizer's runtime.
class completion {
public:
    void done()
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        ended_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [&] { return done_; });
    }

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
};

} // namespace

thread_pool::thread_pool(unsigned threads, std::size_t stack_bytes) : serve_([this] { serve(); })
{
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        pthread_t thread;
        if (!start_thread(thread, serve_, stack_bytes))
            break;
        threads_.push_back(thread);
    }
}

thread_pool::~thread_pool()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (pthread_t thread : threads_)
        pthread_join(thread, nullptr);
}

bool thread_pool::offer(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (held_ >= threads_.size())
            return false;
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
    return true;
}

void thread_pool::hold_thread_for(const std::function<void()>& work)
{
    std::exception_ptr fault;
    const auto guarded = [&] {
        try {
            work();
        } catch (...) {
            fault = std::current_exception();
        }
    };
    auto done = std::make_shared<completion>();
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (held_ >= threads_.size()) {
            hold.unlock();
            guarded();
            done->done();
        } else {
            ++held_;
            // ahead of the queue: the thread that takes it is held from then on
            jobs_.push_front([this, &guarded, done] {
                guarded();
                {
                    std::lock_guard<std::mutex> hold_pool(lock_);
                    --held_;
                }
                done->done();
            });
            hold.unlock();
            queued_.notify_one();
        }
    }
    done->wait();
    if (fault)
        std::rethrow_exception(fault);
}

void thread_pool::run_copies(unsigned copies, const std::function<void()>& work)
{
    std::vector<std::shared_ptr<completion>> running;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const std::size_t free = threads_.size() - held_;
        for (std::size_t i = 0; i < copies && i < free; ++i) {
            auto done = std::make_shared<completion>();
            running.push_back(done);
            jobs_.push_back([&work, done] {
                work();
                done->done();
            });
        }
    }
    queued_.notify_all();
    if (running.empty())
        work();
    for (const std::shared_ptr<completion>& c : running)
        c->wait();
}

void thread_pool::run_indexed(std::size_t count, const std::function<void(std::size_t)>& job)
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
    run_copies(static_cast<unsigned>(std::min<std::size_t>(count, size())), take_jobs);
    if (fault)
        std::rethrow_exception(fault);
}

// Jobs in the order queued, until the pool ends and nothing is left.
void thread_pool::serve()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        queued_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        job();
        hold.lock();
    }
}

} // namespace lumivex
