#include "scan/row_workers.h"

#include "trace/trace_context.h"

#include <algorithm>
#include <utility>

namespace lumivex {

std::size_t row_colour_bytes(std::size_t width) { return 3 * sizeof(int32_t) * width + sizeof(row_buffers); }

rows_in_flight plan_rows_in_flight(std::size_t width, unsigned threads, const row_memory& memory)
{
    // enough rows that a thread held up (by other processes, say) seldom
    // keeps the others waiting for the writer
    const std::size_t most = 16 * static_cast<std::size_t>(std::max(threads, 1u));
    const std::size_t window = std::clamp<std::size_t>(memory.budget / 2 / row_colour_bytes(width), 1, most);
    return {static_cast<int>(window), std::min(memory.fold_bound, memory.budget / 2 / window / 2)};
}

row_workers::row_workers(const global_info& g, const scene_hierarchy* hierarchy, thread_pool& pool,
                         std::size_t nesting_depth, const row_memory& memory, const supersample_map* pixels,
                         int first_row, int16_t first_seed)
    : g_(g), width_(g.image.x_res > 0 ? static_cast<std::size_t>(g.image.x_res) : 0), hierarchy_(hierarchy),
      pool_(pool), nesting_depth_(nesting_depth), pixels_(pixels), most_running_(std::max(pool.size(), 1u)),
      next_trace_(first_row), next_seed_row_(first_row), next_seed_(first_seed), next_color_(first_row),
      written_(first_row)
{
    const rows_in_flight plan = plan_rows_in_flight(width_, most_running_, memory);
    window_ = plan.window;
    fold_bound_ = plan.fold_bound;
    slots_.resize(static_cast<std::size_t>(window_));
    unsigned first = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        first = jobs_to_start();
    }
    start(first);
}

row_workers::~row_workers() { stop_all(); }

const row_buffers* row_workers::wait_for(int row)
{
    std::unique_lock<std::mutex> hold(lock_);
    row_ready_.wait(hold, [&] { return slot(row).at == stage::colored || fault_.row() <= row; });
    return fault_.row() <= row ? nullptr : &slot(row).colors;
}

row_workers::row_summary row_workers::summary(int row)
{
    std::lock_guard<std::mutex> hold(lock_);
    const row_slot& s = slot(row);
    return {advance_noise_seed(s.seed, s.traced.draws), s.counted};
}

void row_workers::release(int row)
{
    unsigned more = 0;
    // a slot that no later row takes gives its memory back as its last row
    // is written, while other rows are still traced, not with every other
    // slot when the scan ends: each tracer's thread made its buffers in a
    // heap of its own, and shrinking a heap interrupts every CPU of the run
    row_buffers spent(0);
    {
        std::lock_guard<std::mutex> hold(lock_);
        slot(row).at = stage::free;
        if (row + window_ >= g_.image.y_res)
            std::swap(spent, slot(row).colors);
        written_ = row + 1;
        ++released_;
        // one more row fits into the window; while the writer goes straight on
        // to the next row, the rows freed are handed out a batch at a time,
        // so that waking threads does not hold the writer up row by row
        if (!writer_may_go_on() || released_ >= release_batch()) {
            released_ = 0;
            more = jobs_to_start();
        }
    }
    start(more);
}

int row_workers::release_batch() const { return std::clamp(window_ / 8, 1, static_cast<int>(most_running_)); }

void row_workers::raise_fault()
{
    stop_all();
    fault_.raise();
}

statistics row_workers::finish()
{
    stop_all();
    for (const std::unique_ptr<tracer>& t : idle_tracers_)
        stats_.add(t->ctx.stats);
    idle_tracers_.clear();
    return stats_;
}

void row_workers::stop_all()
{
    std::unique_lock<std::mutex> hold(lock_);
    stopping_ = true;
    ended_.wait(hold, [&] { return running_ == 0; });
}

// Colouring comes first, so that the writer is never kept waiting; then
// tracing, while the row is inside the window.
bool row_workers::take_task(task& next)
{
    if (stopping_)
        return false;
    const int limit = row_limit();
    if (next_color_ < next_seed_row_ && next_color_ < limit) {
        next = {next_color_++, true, 0};
        pass_colored_rows();
    } else if (next_trace_ < limit && next_trace_ < written_ + window_) {
        next = {next_trace_++, false, trace_bound()};
    } else {
        return false;
    }
    slot(next.row).at = next.color ? stage::coloring : stage::tracing;
    return true;
}

// A row is traced into its fold unless the rows traced last drew no dither
// value: one like them most likely draws none either, and then needs no fold
// (its colours are its own); one that does draw after all is traced again
// from its seed, as a row whose fold outgrew its bound is.
std::size_t row_workers::trace_bound() const { return rows_without_draws_ >= 2 ? 0 : fold_bound_; }

// The tasks that may start now, or a few more (some of the rows to colour
// may be coloured already): never fewer.
unsigned row_workers::tasks_waiting() const
{
    if (stopping_)
        return 0;
    const int limit = row_limit();
    const int to_color = std::min(next_seed_row_, limit) - next_color_;
    const int to_trace = std::min(limit, written_ + window_) - next_trace_;
    return static_cast<unsigned>(std::max(to_color, 0) + std::max(to_trace, 0));
}

// The jobs to start now: one a task waiting, one a thread at most.
unsigned row_workers::jobs_to_start()
{
    const unsigned jobs = std::min(most_running_ - running_, tasks_waiting());
    running_ += jobs;
    return jobs;
}

// A job takes its task when it runs, not when it is queued: a thread that
// comes late to its job leaves the rows the writer needs first to the
// threads already running.
void row_workers::start(unsigned jobs)
{
    for (unsigned i = 0; i < jobs; ++i)
        // a pool with every thread held does the work here
        if (!pool_.offer([this] { run(); }))
            run();
}

// The seeds of the rows whose rows above are all traced, in order.
void row_workers::seed_traced_rows()
{
    while (next_seed_row_ < next_trace_ && slot(next_seed_row_).at == stage::traced) {
        row_slot& s = slot(next_seed_row_);
        s.seed = next_seed_;
        // a row that drew no dither value has the colours it was traced with
        s.at = s.traced.draws == 0 ? stage::colored : stage::seeded;
        next_seed_ = advance_noise_seed(next_seed_, s.traced.draws);
        ++next_seed_row_;
    }
    pass_colored_rows();
}

// The next row to colour is one that needs it: rows coloured as they were
// traced are passed over before the writer can take them and free their slots.
void row_workers::pass_colored_rows()
{
    while (next_color_ < next_seed_row_ && slot(next_color_).at == stage::colored)
        ++next_color_;
}

// An idle tracer, or a new one, made without the lock.
std::unique_ptr<row_workers::tracer> row_workers::take_tracer(std::unique_lock<std::mutex>& hold)
{
    if (!idle_tracers_.empty()) {
        std::unique_ptr<tracer> t = std::move(idle_tracers_.back());
        idle_tracers_.pop_back();
        return t;
    }
    hold.unlock();
    auto t = std::make_unique<tracer>(g_, nesting_depth_);
    t->ctx.hierarchy = hierarchy_;
    t->ctx.supersample = pixels_;
    hold.lock();
    return t;
}

void row_workers::trace_or_color(tracer& t, task work)
{
    row_slot& s = slot(work.row);
    if (s.colors.red.size() != width_)
        s.colors = row_buffers(width_);
    if (!work.color) {
        // the row's own counts kept apart, for a render that may be continued
        const statistics before = t.ctx.stats;
        t.ctx.stats = {};
        trace_row_fold(t.ctx, work.row, t.ray, work.fold_bound, s.traced, &s.colors);
        s.counted = t.ctx.stats;
        t.ctx.stats = before;
        t.ctx.stats.add(s.counted);
    } else if (s.traced.folded) {
        int16_t seed = s.seed;
        replay_row(s.traced.fold, seed, t.replayer, pixels_, work.row, s.colors);
    } else {
        // traced a second time, from its seed: counted the first time
        const statistics counted = t.ctx.stats;
        t.ctx.noise_seed = s.seed;
        trace_row(t.ctx, work.row, t.ray, s.colors);
        t.ctx.stats = counted;
    }
}

// One job: the most pressing task, then jobs for whatever it made possible.
void row_workers::run()
{
    task work;
    std::unique_ptr<tracer> t;
    bool done = false;
    try {
        {
            std::unique_lock<std::mutex> hold(lock_);
            // the task was taken by a job that ran first
            if (!take_task(work)) {
                job_ended();
                return;
            }
            t = take_tracer(hold);
        }
        trace_or_color(*t, work);
        done = true;
    } catch (...) {
        if (t != nullptr)
            t->ctx.fold.stop();
        std::lock_guard<std::mutex> hold(lock_);
        // the first fault in row order stops the scan there
        fault_.record(work.row);
    }
    unsigned more = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (done && work.color) {
            slot(work.row).at = stage::colored;
        } else if (done) {
            slot(work.row).at = stage::traced;
            rows_without_draws_ = slot(work.row).traced.draws == 0 ? rows_without_draws_ + 1 : 0;
            seed_traced_rows();
        }
        if (t != nullptr)
            idle_tracers_.push_back(std::move(t));
        job_ended();
        more = jobs_to_start();
        // the writer is woken only when the row it waits for can be written
        if (writer_may_go_on())
            row_ready_.notify_one();
    }
    start(more);
}

void row_workers::job_ended()
{
    if (--running_ == 0)
        ended_.notify_all();
}

bool row_workers::writer_may_go_on()
{
    return written_ < g_.image.y_res && (fault_.row() <= written_ || slot(written_).at == stage::colored);
}

} // namespace lumivex
