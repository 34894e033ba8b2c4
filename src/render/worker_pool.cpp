/*
 * Runs threads that trace rows into a ring of slots, from which one writer takes them in row
 * order. For each row the writer calls wait_for, uses the result and calls release; it ends with
 * finish or raise_fault. One mutex guards the row counters, done flags, fault and summed
 * statistics, while the tracing itself runs outside it.
 */
#include "render/worker_pool.h"

#include "render/row_tracer.h"
#include "render/trace_context.h"

#include <sched.h>
#include <utility>

namespace lumivex {

unsigned default_thread_count()
{
    // the CPUs this process may use, which taskset or a container may limit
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

std::thread start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

row_workers::row_workers(const global_info& g, unsigned threads, std::size_t nesting_depth, std::size_t fold_bound)
    : g_(g), nesting_depth_(nesting_depth), fold_bound_(fold_bound), window_(4 * static_cast<int>(threads)),
      slots_(static_cast<std::size_t>(window_)), done_(static_cast<std::size_t>(window_), false)
{
    for (unsigned i = 0; i < threads; ++i)
        threads_.push_back(start_thread([this] { work(); }));
}

row_workers::~row_workers() { stop_all(); }

const traced_row* row_workers::wait_for(int row)
{
    // The returned pointer outlives the lock: no worker refills the slot until release moves
    // written_ past this row.
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return done_[slot(row)] || fault_row_ == row; });
    return fault_row_ == row ? nullptr : &slots_[slot(row)];
}

void row_workers::release(int row)
{
    std::lock_guard<std::mutex> hold(lock_);
    done_[slot(row)] = false;
    written_ = row + 1;
    changed_.notify_all();
}

void row_workers::raise_fault()
{
    stop_all();
    std::rethrow_exception(fault_);
}

statistics row_workers::finish()
{
    // Workers add their counts as they end, so stats_ is complete only after the joins. Rows not
    // yet taken are dropped.
    stop_all();
    return stats_;
}

void row_workers::stop_all()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

// The next row to trace, or -1 when none is left to take.
int row_workers::take_row()
{
    std::unique_lock<std::mutex> hold(lock_);
    // Keeps two unwritten rows out of one slot. With 2 threads the window is 8, so row 9 waits
    // until written_ is 2, when row 1 has left slot 1.
    changed_.wait(hold, [&] { return stopping_ || next_row_ >= g_.y_res || next_row_ < written_ + window_; });
    // Rows go out in ascending order, so those above a fault are already taken and only later ones
    // are refused.
    if (stopping_ || next_row_ >= g_.y_res || next_row_ >= fault_row_)
        return -1;
    return next_row_++;
}

void row_workers::work()
{
    trace_context ctx(g_, nesting_depth_);
    object ray = ctx.ray_template;
    traced_row traced;
    for (int row = take_row(); row >= 0; row = take_row()) {
        try {
            traced.folded = trace_row_fold(ctx, row, ray, traced.fold, fold_bound_);
        } catch (...) {
            // the first fault in row order stops the scan there
            std::lock_guard<std::mutex> hold(lock_);
            if (row < fault_row_) {
                fault_row_ = row;
                fault_ = std::current_exception();
            }
            changed_.notify_all();
            break;
        }
        std::lock_guard<std::mutex> hold(lock_);
        // The swap hands over the fold without copying it and leaves the worker the slot's old
        // buffers.
        std::swap(slots_[slot(row)], traced);
        done_[slot(row)] = true;
        changed_.notify_all();
    }
    ctx.fold.stop();
    std::lock_guard<std::mutex> hold(lock_);
    stats_.add(ctx.stats);
}

} // namespace lumivex
