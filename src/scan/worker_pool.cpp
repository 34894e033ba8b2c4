#include "scan/worker_pool.h"

#include "trace/trace_context.h"

#include <utility>

namespace lumivex {

row_workers::row_workers(const global_info& g, const scene_hierarchy* hierarchy, unsigned threads,
                         std::size_t nesting_depth, std::size_t fold_bound, const supersample_map* pixels, int first_row,
                         int16_t first_seed)
    : g_(g), hierarchy_(hierarchy), nesting_depth_(nesting_depth), fold_bound_(fold_bound), pixels_(pixels), window_(4 * static_cast<int>(threads)),
      next_trace_(first_row), next_seed_row_(first_row), next_seed_(first_seed), next_color_(first_row), written_(first_row)
{
    const std::size_t width = g.image.x_res > 0 ? static_cast<std::size_t>(g.image.x_res) : 0;
    for (int i = 0; i < window_; ++i)
        slots_.emplace_back(width);
    // a thread the system refuses to start means fewer threads
    threads_.start(threads, [this] { work(); });
}

row_workers::~row_workers() { stop_all(); }

const row_buffers* row_workers::wait_for(int row)
{
    std::unique_lock<std::mutex> hold(lock_);
    row_ready_.wait(hold, [&] { return slot(row).at == stage::colored || fault_row_ <= row; });
    return fault_row_ <= row ? nullptr : &slot(row).colors;
}

row_workers::row_summary row_workers::summary(int row)
{
    std::lock_guard<std::mutex> hold(lock_);
    const row_slot& s = slot(row);
    return {advance_noise_seed(s.seed, s.traced.draws), s.counted};
}

void row_workers::release(int row)
{
    std::lock_guard<std::mutex> hold(lock_);
    slot(row).at = stage::free;
    written_ = row + 1;
    // one more row fits into the window
    work_ready_.notify_one();
}

void row_workers::raise_fault()
{
    stop_all();
    std::rethrow_exception(fault_);
}

statistics row_workers::finish()
{
    stop_all();
    return stats_;
}

void row_workers::stop_all()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    row_ready_.notify_all();
    threads_.join();
}

// Colouring comes first, so that the writer is never kept waiting; then
// tracing, while the row is inside the window.
row_workers::task row_workers::take_task(std::unique_lock<std::mutex>& hold)
{
    task next{-1, false};
    bool done = false;
    work_ready_.wait(hold, [&] {
        if (stopping_)
            return true;
        const int limit = row_limit();
        if (next_color_ < next_seed_row_ && next_color_ < limit) {
            next = {next_color_++, true};
            return true;
        }
        if (next_trace_ < limit && next_trace_ < written_ + window_) {
            next = {next_trace_++, false};
            return true;
        }
        // nothing now; done when nothing is left to trace or colour
        done = next_trace_ >= limit && next_color_ >= limit;
        return done;
    });
    if (next.row >= 0)
        slot(next.row).at = next.color ? stage::coloring : stage::tracing;
    // the others need not wait any longer
    if (done)
        work_ready_.notify_all();
    return next;
}

// The seeds of the rows whose rows above are all traced, in order; returns
// how many rows could be coloured from now on.
int row_workers::seed_traced_rows()
{
    const int first = next_seed_row_;
    while (next_seed_row_ < next_trace_ && slot(next_seed_row_).at == stage::traced) {
        row_slot& s = slot(next_seed_row_);
        s.seed = next_seed_;
        s.at = stage::seeded;
        next_seed_ = advance_noise_seed(next_seed_, s.traced.draws);
        ++next_seed_row_;
    }
    return next_seed_row_ - first;
}

// The first fault in row order stops the scan there.
void row_workers::record_fault(int row)
{
    if (row < fault_row_) {
        fault_row_ = row;
        fault_ = std::current_exception();
    }
}

void row_workers::work()
{
    trace_context ctx(g_, nesting_depth_);
    ctx.hierarchy = hierarchy_;
    ctx.supersample = pixels_;
    object ray = ctx.ray_template;
    folded_row traced;
    fold_replayer replayer;
    std::unique_lock<std::mutex> hold(lock_);
    for (task t = take_task(hold); t.row >= 0; t = take_task(hold)) {
        row_slot& s = slot(t.row);
        hold.unlock();
        try {
            if (!t.color) {
                // the row's own counts kept apart, for a render that may be continued
                const statistics before = ctx.stats;
                ctx.stats = {};
                trace_row_fold(ctx, t.row, ray, fold_bound_, traced);
                s.counted = ctx.stats;
                ctx.stats = before;
                ctx.stats.add(s.counted);
            } else if (s.traced.folded) {
                int16_t seed = s.seed;
                replay_row(s.traced.fold, seed, replayer, pixels_, t.row, s.colors);
            } else {
                // traced a second time, from its seed: counted the first time
                const statistics counted = ctx.stats;
                ctx.noise_seed = s.seed;
                trace_row(ctx, t.row, ray, s.colors);
                ctx.stats = counted;
            }
        } catch (...) {
            ctx.fold.stop();
            hold.lock();
            record_fault(t.row);
            work_ready_.notify_all();
            row_ready_.notify_all();
            break;
        }
        hold.lock();
        if (t.color) {
            s.at = stage::colored;
            row_ready_.notify_one();
        } else {
            std::swap(s.traced, traced);
            s.at = stage::traced;
            // this thread takes the first row to colour itself
            for (int ready = seed_traced_rows(); ready > 1; --ready)
                work_ready_.notify_one();
        }
    }
    stats_.add(ctx.stats);
}

} // namespace lumivex
