// The threads that trace rows: the pool that traces and colours rows ahead of
// the writer.
#pragma once

#include "base/statistics.h"
#include "base/vector.h"
#include "scan/row_tracer.h"
#include "scan/worker_threads.h"
#include "scene/settings.h"

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace lumivex {

// Threads that take two kinds of work, at most `window` rows ahead of the
// writer, so that memory stays a few rows per thread: tracing a row once into
// its fold, and, once the rows above it are traced and so the dither seed
// where it starts is known, colouring it from its fold (or, where the fold
// outgrew its bound, tracing it again from that seed).  The writer takes the
// coloured rows in order.
class row_workers {
public:
    // pixels (may be null) says which pixels get a grid of samples.
    // The rows from first_row on, the first starting with first_seed.
    row_workers(const global_info& g, const scene_hierarchy* hierarchy, unsigned threads, std::size_t nesting_depth,
                std::size_t fold_bound, const supersample_map* pixels = nullptr, int first_row = 0,
                int16_t first_seed = initial_noise_seed);
    row_workers(const row_workers&) = delete;
    row_workers& operator=(const row_workers&) = delete;
    ~row_workers();

    // How many threads were started (the scan needs another way without any).
    unsigned size() const { return static_cast<unsigned>(threads_.size()); }
    // Waits for the row's colours; null when a fault stopped the scan at this row.
    const row_buffers* wait_for(int row);
    // What a coloured row leaves for the rows below: the seed where the next
    // row starts, and what tracing it counted.  Until the row is released.
    struct row_summary {
        int16_t next_seed;
        statistics counted;
    };
    row_summary summary(int row);
    // The row is written: its slot may take a later row.
    void release(int row);
    // Raises the fault that stopped the scan, once every thread has ended.
    [[noreturn]] void raise_fault();
    // Waits for every thread to end; the work of them all.
    statistics finish();

private:
    enum class stage { free, tracing, traced, seeded, coloring, colored };

    struct row_slot {
        explicit row_slot(std::size_t width) : colors(width) {}
        stage at = stage::free;
        folded_row traced;
        statistics counted{};   // what tracing the row counted
        int16_t seed = 0;
        row_buffers colors;
    };

    // One piece of work: a row to trace or to colour, or none left (row -1).
    // Callers of the functions below hold the lock.
    struct task {
        int row;
        bool color;
    };

    row_slot& slot(int row) { return slots_[static_cast<std::size_t>(row % window_)]; }
    int row_limit() const { return fault_row_ < g_.image.y_res ? fault_row_ : g_.image.y_res; }
    task take_task(std::unique_lock<std::mutex>& hold);
    int seed_traced_rows();
    void record_fault(int row);
    void work();
    void stop_all();

    const global_info& g_;
    const scene_hierarchy* const hierarchy_;
    const std::size_t nesting_depth_;
    const std::size_t fold_bound_;
    const supersample_map* const pixels_;
    const int window_;
    std::vector<row_slot> slots_;
    worker_threads threads_;
    std::mutex lock_;
    std::condition_variable work_ready_;   // the workers wait here for a row to trace or colour
    std::condition_variable row_ready_;    // the writer waits here for the next coloured row
    int next_trace_ = 0;      // the next row to trace
    int next_seed_row_ = 0;   // the first row whose seed is not known yet
    int16_t next_seed_;       // that row's seed, once the rows above it are traced
    int next_color_ = 0;      // the next seeded row to colour
    int written_ = 0;
    bool stopping_ = false;
    int fault_row_ = INT_MAX;
    std::exception_ptr fault_;
    statistics stats_{};
};

} // namespace lumivex
