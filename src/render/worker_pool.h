// The threads that trace rows: how many a run starts by default, and the pool
// that traces rows into folds ahead of the writer.
#pragma once

#include "driver/settings.h"
#include "driver/statistics.h"
#include "render/ray_fold.h"

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivex {

// One thread per CPU the process may run on (its affinity mask), at least one.
unsigned default_thread_count();

// Every thread of the pool is started here.
std::thread start_thread(std::function<void()> work);

// A row as a worker left it: its fold, or, where the fold outgrew its bound,
// nothing (the writer traces the row itself).
struct traced_row {
    ray_fold fold;
    bool folded = false;
};

// Threads that trace rows into folds, in parallel, at most `window` rows
// ahead of the writer, so that memory stays a few rows per thread.  The
// writer takes the rows in order.
class row_workers {
public:
    row_workers(const global_info& g, unsigned threads, std::size_t nesting_depth, std::size_t fold_bound);
    row_workers(const row_workers&) = delete;
    row_workers& operator=(const row_workers&) = delete;
    ~row_workers();

    // Waits for the row; null when a fault stopped the scan at this row.
    const traced_row* wait_for(int row);
    // The row is written: its slot may take a later row.
    void release(int row);
    // Raises the fault that stopped the scan, once every thread has ended.
    [[noreturn]] void raise_fault();
    // Waits for every thread to end; the work of them all.
    statistics finish();

private:
    std::size_t slot(int row) const { return static_cast<std::size_t>(row % window_); }
    int take_row();
    void work();
    void stop_all();

    const global_info& g_;
    const std::size_t nesting_depth_;
    const std::size_t fold_bound_;
    const int window_;
    std::vector<traced_row> slots_;
    std::vector<bool> done_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable changed_;
    int next_row_ = 0;
    int written_ = 0;
    bool stopping_ = false;
    int fault_row_ = INT_MAX;
    std::exception_ptr fault_;
    statistics stats_{};
};

} // namespace lumivex
