// The rows traced on the pool's threads ahead of the writer.
#pragma once

#include "base/statistics.h"
#include "base/vector.h"
#include "scan/first_fault.h"
#include "scan/row_tracer.h"
#include "scan/thread_pool.h"
#include "scene/settings.h"
#include "trace/list_hierarchy.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lumivex {

// How much memory the rows in flight may take: their colours and their folds.
struct row_memory {
    std::size_t fold_bound;   // the most bytes one row's fold may take
    std::size_t budget;       // the most bytes of every row in flight together
    // the most bytes the adaptive form's one-ray pass keeps of its trees for
    // the render, besides the budget (0: it keeps none, and the render traces
    // every ray again)
    std::size_t one_ray_trees = 0;
};

// The rows in flight at most for rows of width pixels on threads threads, and
// the bound of each one's fold: sixteen rows a thread and memory.fold_bound,
// unless that would pass the budget.  Half the budget holds the rows'
// colours, the other half their folds (a fold's storage may grow to twice
// what it holds before it is cut short).  At least one row.
struct rows_in_flight {
    int window;
    std::size_t fold_bound;
};
rows_in_flight plan_rows_in_flight(std::size_t width, unsigned threads, const row_memory& memory);

// The bytes one row in flight holds for its colours.
std::size_t row_colour_bytes(std::size_t width);

// Two kinds of work, each a job on the pool, at most `window` rows ahead of
// the writer: tracing a row once into its fold, and, once the rows above it
// are traced and so the dither seed where it starts is known, colouring it
// from its fold (or, where the fold outgrew its bound, tracing it again from
// that seed).  A row that drew no dither value needs no colouring: its
// colours are those it was traced with, whatever its seed.  The writer takes
// the coloured rows in order.  The window and
// the fold bound are cut to fit the memory budget: with many threads and
// wide rows, fewer rows are in flight (threads beyond them wait), and folds
// are smaller (more rows are traced twice), the image always the same.
class row_workers {
public:
    // pixels (may be null) says which pixels get a grid of samples.  The pool
    // must have a thread that no one holds.  The rows from first_row on, the
    // first starting with first_seed.
    row_workers(const global_info& g, const scene_hierarchy* hierarchy, thread_pool& pool, std::size_t nesting_depth,
                const row_memory& memory, const supersample_map* pixels = nullptr, int first_row = 0,
                int16_t first_seed = initial_noise_seed);
    row_workers(const row_workers&) = delete;
    row_workers& operator=(const row_workers&) = delete;
    // Waits for the jobs still running.
    ~row_workers();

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
    // Raises the fault that stopped the scan, once every job has ended.
    [[noreturn]] void raise_fault();
    // Waits for every job to end; the work of them all.
    statistics finish();

private:
    enum class stage { free, tracing, traced, seeded, coloring, colored };

    // A slot's colours are sized by the first job that uses it, on its own
    // thread, so that the scan starts without making every slot first.
    struct row_slot {
        row_slot() : colors(0) {}
        stage at = stage::free;
        folded_row traced;
        statistics counted{};   // what tracing the row counted
        int16_t seed = 0;
        row_buffers colors;
    };

    // One piece of work: a row to trace, into a fold of at most fold_bound
    // bytes, or to colour.
    struct task {
        int row;
        bool color;
        std::size_t fold_bound;
    };

    // What a job traces with, handed from job to job.
    struct tracer {
        tracer(const global_info& g, std::size_t nesting_depth) : ctx(g, nesting_depth), ray(ctx.ray_template) {}
        trace_context ctx;
        object ray;
        fold_replayer replayer;
    };

    // Callers of the functions below hold the lock.
    row_slot& slot(int row) { return slots_[static_cast<std::size_t>(row % window_)]; }
    int row_limit() const { return fault_.row() < g_.image.y_res ? fault_.row() : g_.image.y_res; }
    bool take_task(task& next);
    std::size_t trace_bound() const;
    unsigned tasks_waiting() const;
    unsigned jobs_to_start();
    void job_ended();
    int release_batch() const;
    void seed_traced_rows();
    void pass_colored_rows();
    bool writer_may_go_on();
    std::unique_ptr<tracer> take_tracer(std::unique_lock<std::mutex>& hold);

    void start(unsigned jobs);
    void run();
    void trace_or_color(tracer& t, task work);
    void stop_all();

    const global_info& g_;
    const std::size_t width_;
    const scene_hierarchy* const hierarchy_;
    thread_pool& pool_;
    const std::size_t nesting_depth_;
    const supersample_map* const pixels_;
    const unsigned most_running_;
    int window_;
    std::size_t fold_bound_;
    std::vector<row_slot> slots_;
    std::vector<std::unique_ptr<tracer>> idle_tracers_;
    std::mutex lock_;
    std::condition_variable row_ready_;   // the writer waits here for the next coloured row
    std::condition_variable ended_;       // stop_all waits here for the running jobs
    unsigned running_ = 0;    // jobs queued or running
    int next_trace_;          // the next row to trace
    int next_seed_row_;       // the first row whose seed is not known yet
    int16_t next_seed_;       // that row's seed, once the rows above it are traced
    int next_color_;          // the next seeded row to colour
    int written_;
    int released_ = 0;        // rows freed since jobs were last started for them
    int rows_without_draws_ = 0;   // the rows traced last, one after another, that drew no dither value
    bool stopping_ = false;
    first_fault fault_;
    statistics stats_{};
};

} // namespace lumivex
