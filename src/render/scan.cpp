#include "render/scan.h"

#include "render/progress.h"
#include "render/row_tracer.h"
#include "render/trace_context.h"
#include "render/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace lumivex {

namespace {

std::size_t image_width(const global_info& g) { return g.x_res > 0 ? static_cast<std::size_t>(g.x_res) : 0; }

// One thread, row after row; int counters, since an int16 one would wrap
// before reaching a height of 32767.
statistics scan_in_order(const global_info& g, image_output& image, progress_display& progress)
{
    trace_context ctx(g);
    object ray = ctx.ray_template;
    row_buffers row_colors(image_width(g));
    for (int row = 0; row < g.y_res; ++row) {
        progress.row(static_cast<int16_t>(row));
        trace_row(ctx, row, ray, row_colors);
        image.write_line(static_cast<int16_t>(row), row_colors.red.data(), row_colors.green.data(),
                         row_colors.blue.data());
    }
    return ctx.stats;
}

// The first fault met, in row order, by any of several threads.  A fault is
// carried to the scan thread and raised there again, so that the run ends
// exactly as if the rows had been traced one after another.
struct first_fault {
    int row = INT_MAX;
    std::exception_ptr fault;

    // Callers hold the lock that guards this record.
    void record(int at_row, std::exception_ptr e)
    {
        if (at_row < row) {
            row = at_row;
            fault = e;
        }
    }
};

// Every row's plan, traced in parallel; rows after a fault are not planned.
// Returns the last row that the render needs.
int plan_rows(const global_info& g, unsigned threads, std::size_t nesting_depth, std::vector<row_plan>& plans,
              first_fault& fault)
{
    std::mutex lock;
    std::atomic<int> next_row{0};
    std::atomic<int> stop_row{g.y_res};
    auto planner = [&] {
        trace_context ctx(g, nesting_depth);
        object ray = ctx.ray_template;
        row_buffers scratch(image_width(g));
        for (int row = next_row++; row < stop_row.load(); row = next_row++) {
            try {
                plans[row] = plan_row(ctx, row, ray, scratch);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                fault.record(row, std::current_exception());
                stop_row.store(fault.row);
                return;
            }
        }
    };
    // with no thread to spare the scan thread plans every row itself
    worker_threads workers;
    if (workers.start(threads, planner) == 0)
        planner();
    workers.join();
    return fault.row == INT_MAX ? g.y_res - 1 : fault.row;
}

// Where each row starts: the dither seed and the entry point it inherits
// (a primary ray always enters before it leaves, so the entry point is never
// read before a row sets its own; it is carried all the same).
struct row_start {
    int16_t noise_seed;
    vector entry_point;
};

std::vector<row_start> row_starts(const std::vector<row_plan>& plans, int last_row)
{
    std::vector<row_start> starts(static_cast<std::size_t>(last_row + 1));
    row_start current{initial_noise_seed, vector{}};
    for (int row = 0; row <= last_row; ++row) {
        starts[row] = current;
        current.noise_seed = advance_noise_seed(current.noise_seed, plans[row].noise_draws);
        if (plans[row].sets_entry_point)
            current.entry_point = plans[row].last_entry_point;
    }
    return starts;
}

// Rows traced in parallel and written in order.  A thread takes the next row
// only while it is fewer than `window` rows ahead of the writer, so memory
// stays a few rows per thread.
class parallel_render {
public:
    parallel_render(const global_info& g, unsigned threads, std::size_t nesting_depth,
                    const std::vector<row_start>& starts)
        : g_(g), nesting_depth_(nesting_depth), starts_(starts), last_row_(static_cast<int>(starts.size()) - 1),
          window_(4 * static_cast<int>(threads))
    {
        for (int i = 0; i < window_; ++i)
            slots_.emplace_back(image_width(g));
        done_.assign(static_cast<std::size_t>(window_), false);
        workers_.start(threads, [this] { work(); });
    }

    parallel_render(const parallel_render&) = delete;
    parallel_render& operator=(const parallel_render&) = delete;
    ~parallel_render() { finish(); }

    unsigned worker_count() const { return workers_.size(); }

    // Writes every row in order, then raises the first fault, if any.
    statistics write_rows(image_output& image, progress_display& progress)
    {
        for (int row = 0; row <= last_row_; ++row) {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return done_[slot(row)] || fault_.row == row; });
            if (fault_.row == row)
                break;
            hold.unlock();
            progress.row(static_cast<int16_t>(row));
            const row_buffers& colors = slots_[slot(row)];
            image.write_line(static_cast<int16_t>(row), colors.red.data(), colors.green.data(),
                             colors.blue.data());
            hold.lock();
            done_[slot(row)] = false;
            written_ = row + 1;
            changed_.notify_all();
        }
        finish();
        if (fault_.fault) {
            progress.row(static_cast<int16_t>(fault_.row));
            std::rethrow_exception(fault_.fault);
        }
        return stats_;
    }

private:
    std::size_t slot(int row) const { return static_cast<std::size_t>(row % window_); }

    void finish()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        workers_.join();
    }

    // The next row to trace, or -1 when none is left to take.
    int take_row()
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stopping_ || next_row_ > last_row_ || next_row_ < written_ + window_; });
        if (stopping_ || next_row_ > last_row_ || next_row_ >= fault_.row)
            return -1;
        return next_row_++;
    }

    void work()
    {
        trace_context ctx(g_, nesting_depth_);
        object ray = ctx.ray_template;
        row_buffers colors(image_width(g_));
        for (int row = take_row(); row >= 0; row = take_row()) {
            ctx.noise_seed = starts_[row].noise_seed;
            ctx.entry_point = starts_[row].entry_point;
            try {
                trace_row(ctx, row, ray, colors);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock_);
                fault_.record(row, std::current_exception());
                changed_.notify_all();
                break;
            }
            std::lock_guard<std::mutex> hold(lock_);
            std::swap(slots_[slot(row)], colors);
            done_[slot(row)] = true;
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> hold(lock_);
        stats_.add(ctx.stats);
    }

    const global_info& g_;
    const std::size_t nesting_depth_;
    const std::vector<row_start>& starts_;
    const int last_row_;
    const int window_;
    std::vector<row_buffers> slots_;
    std::vector<bool> done_;
    worker_threads workers_;
    std::mutex lock_;
    std::condition_variable changed_;
    int next_row_ = 0;
    int written_ = 0;
    bool stopping_ = false;
    first_fault fault_;
    statistics stats_{};
};

// First where every row starts, then the rows themselves.
statistics scan_in_parallel(const global_info& g, image_output& image, progress_display& progress, unsigned threads)
{
    // every thread's context is sized from one walk of the world
    const std::size_t nesting_depth = box_nesting_depth(g.world);
    std::vector<row_plan> plans(static_cast<std::size_t>(g.y_res));
    first_fault plan_fault;
    const int last_row = plan_rows(g, threads, nesting_depth, plans, plan_fault);
    const std::vector<row_start> starts = row_starts(plans, last_row);
    parallel_render render(g, threads, nesting_depth, starts);
    // not one thread could be started: the rows are traced in order instead
    if (render.worker_count() == 0)
        return scan_in_order(g, image, progress);
    const statistics stats = render.write_rows(image, progress);
    // the render meets any fault the plan met, in the same row or before it
    if (plan_fault.fault)
        std::rethrow_exception(plan_fault.fault);
    return stats;
}

} // namespace

statistics scan_image(const global_info& g, image_output& image, std::ostream& err, unsigned threads,
                      progress_style style)
{
    const bool in_order = threads <= 1 || g.y_res < 2;
    const unsigned used = in_order ? 1 : std::min<unsigned>(threads, static_cast<unsigned>(g.y_res));
    progress_display progress(err, style, g.x_res, g.y_res, used);
    progress.start();
    // even one thread traces on a thread of its own, with the stack it needs
    statistics stats{};
    run_with_worker_stack([&] {
        stats = in_order ? scan_in_order(g, image, progress) : scan_in_parallel(g, image, progress, used);
    });
    progress.finish();
    return stats;
}

} // namespace lumivex
