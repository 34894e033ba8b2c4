#include "scan/band_scan.h"

#include "base/memory_room.h"
#include "base/vector.h"
#include "scan/first_fault.h"
#include "scan/row_tracer.h"
#include "scan/scan.h"
#include "trace/trace_context.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace lumivex {

namespace {

// A worker kept from an earlier row job, or none; the jobs' lock taken here.
template <typename worker>
std::unique_ptr<worker> take_idle(std::mutex& lock, std::vector<std::unique_ptr<worker>>& idle)
{
    std::lock_guard<std::mutex> hold(lock);
    if (idle.empty())
        return nullptr;
    std::unique_ptr<worker> w = std::move(idle.back());
    idle.pop_back();
    return w;
}

using row_work = std::function<void(trace_context& ctx, object& ray, int row)>;

// Rows started as jobs on the pool, one a row.  A job runs its row and gives
// back the rows that may start after it, which are queued in turn; where the
// pool has no thread to spare, they run here, one after the other.
class row_jobs {
public:
    using run_row = std::function<std::vector<int>(int row)>;

    row_jobs(thread_pool& pool, run_row run) : pool_(pool), run_(std::move(run)) {}

    void start(const std::vector<int>& rows)
    {
        std::deque<int> here;
        for (int row : rows)
            if (!pool_.offer([this, row] { start(run_(row)); }))
                here.push_back(row);
        while (!here.empty()) {
            const int row = here.front();
            here.pop_front();
            for (int more : run_(row))
                here.push_back(more);
        }
    }

private:
    thread_pool& pool_;
    const run_row run_;
};

// Rows first to end traced as jobs on the pool, at most one running per
// thread of it, each with a context taken from an idle list; the calling
// thread follows them in row order for the progress.
class row_pass {
public:
    row_pass(const global_info& g, const scene_hierarchy* hierarchy, const supersample_map* pixels, int first, int end,
             thread_pool& pool, const row_work& work)
        : g_(g), hierarchy_(hierarchy), pixels_(pixels), nesting_depth_(box_nesting_depth(g.scene.world)), first_(first),
          end_(end), most_running_(std::max(pool.size(), 1u)), work_(work), jobs_(pool, [this](int row) { return run(row); }),
          next_(first), done_(static_cast<std::size_t>(end - first), 0)
    {
    }
    row_pass(const row_pass&) = delete;
    row_pass& operator=(const row_pass&) = delete;
    // Waits for the jobs still running.
    ~row_pass()
    {
        std::unique_lock<std::mutex> hold(lock_);
        next_ = end_;
        changed_.wait(hold, [&] { return running_ == 0; });
    }

    // Runs the work for every row; progress (may be null) hears of each row
    // once every row above it is done.  Returns the work counted.
    statistics run_all(progress_display* progress)
    {
        std::vector<int> first;
        {
            std::lock_guard<std::mutex> hold(lock_);
            first = rows_to_start();
        }
        jobs_.start(first);
        report_rows(progress);
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return running_ == 0; });
        if (fault_.any())
            fault_.raise();
        statistics counted{};
        for (const std::unique_ptr<tracer>& t : idle_tracers_)
            counted.add(t->ctx.stats);
        return counted;
    }

private:
    struct tracer {
        tracer(const global_info& g, std::size_t nesting_depth) : ctx(g, nesting_depth), ray(ctx.ray_template) {}
        trace_context ctx;
        object ray;
    };

    // The rows that may start now, none at or below a fault; the lock held.
    std::vector<int> rows_to_start()
    {
        std::vector<int> rows;
        while (running_ < most_running_ && next_ < std::min(end_, fault_.row())) {
            ++running_;
            rows.push_back(next_++);
        }
        return rows;
    }

    // One job: the row, then the rows it lets start.
    std::vector<int> run(int row)
    {
        std::unique_ptr<tracer> t;
        bool done = false;
        try {
            t = take_idle(lock_, idle_tracers_);
            if (t == nullptr) {
                t = std::make_unique<tracer>(g_, nesting_depth_);
                t->ctx.hierarchy = hierarchy_;
                t->ctx.supersample = pixels_;
            }
            work_(t->ctx, t->ray, row);
            done = true;
        } catch (...) {
            if (t != nullptr)
                t->ctx.fold.stop();
            std::lock_guard<std::mutex> hold(lock_);
            // the first fault in row order stops the pass there
            fault_.record(row);
        }
        std::lock_guard<std::mutex> hold(lock_);
        if (done)
            done_[static_cast<std::size_t>(row - first_)] = 1;
        if (t != nullptr)
            idle_tracers_.push_back(std::move(t));
        --running_;
        changed_.notify_all();
        return rows_to_start();
    }

    void report_rows(progress_display* progress)
    {
        if (progress == nullptr)
            return;
        for (int row = first_; row < end_; ++row) {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return done_[static_cast<std::size_t>(row - first_)] != 0 || fault_.row() <= row; });
            if (fault_.row() <= row)
                return;
            hold.unlock();
            progress->row(static_cast<int16_t>(row));
        }
    }

    const global_info& g_;
    const scene_hierarchy* const hierarchy_;
    const supersample_map* const pixels_;
    const std::size_t nesting_depth_;
    const int first_;
    const int end_;
    const unsigned most_running_;
    const row_work work_;
    row_jobs jobs_;
    std::mutex lock_;
    std::condition_variable changed_;   // a row done, a fault met, a job ended
    unsigned running_ = 0;              // jobs queued or running
    int next_;
    std::vector<char> done_;
    std::vector<std::unique_ptr<tracer>> idle_tracers_;
    first_fault fault_;
};

// The adaptive form's noise-free picture of the band's rows and of their
// neighbours above and below; the band's own rows counted.
statistics trace_band_picture(const global_info& g, const scene_hierarchy* hierarchy, row_range rows, thread_pool& pool,
                              supersample_map& pixels)
{
    const int first = std::max(0, rows.first - 1);
    const int end = std::min(static_cast<int>(g.image.y_res), rows.end + 1);
    row_pass pass(g, hierarchy, nullptr, first, end, pool, [&](trace_context& ctx, object& ray, int row) {
        const statistics before = ctx.stats;
        pixels.trace_noise_free_row(ctx, row, ray);
        // a neighbour's row is counted by the band it belongs to
        if (row < rows.first || row >= rows.end)
            ctx.stats = before;
    });
    return pass.run_all(nullptr);
}

} // namespace

row_range band_rows(int height, uint32_t band, uint32_t bands)
{
    const int64_t h = height > 0 ? height : 0;
    const auto row_at = [&](uint32_t k) { return static_cast<int>(h * k / bands); };
    return {row_at(band - 1), row_at(band)};
}

traced_band trace_band(const global_info& g, const scene_hierarchy* hierarchy, row_range rows, thread_pool& pool,
                       std::size_t fold_bound, progress_display& progress)
{
    traced_band band;
    band.rows.resize(static_cast<std::size_t>(rows.end - rows.first));
    supersample_map pixels(g);
    if (pixels.adaptive()) {
        // the band's own rows keep their trees, as a whole render's do
        pixels.keep_one_ray_trees(memory_room() / 8, rows.first, rows.end);
        band.work = trace_band_picture(g, hierarchy, rows, pool, pixels);
        const std::size_t row_bytes = 3 * static_cast<std::size_t>(g.image.x_res);
        for (int row = rows.first; row < rows.end; ++row)
            band.noise_free.insert(band.noise_free.end(), pixels.noise_free_row(row),
                                   pixels.noise_free_row(row) + row_bytes);
    }
    row_pass pass(g, hierarchy, &pixels, rows.first, rows.end, pool, [&](trace_context& ctx, object& ray, int row) {
        folded_row traced;
        trace_row_fold(ctx, row, ray, fold_bound, traced);
        band.rows[static_cast<std::size_t>(row - rows.first)] = pack_row(traced.fold, traced.folded, traced.draws);
    });
    band.work.add(pass.run_all(&progress));
    return band;
}

namespace {

// The merge's rows coloured as jobs on the pool, at most one running per
// thread of it and at most window rows ahead of the writer, which takes them
// in order; or, on one thread, each row coloured, then written.
class merge_pass {
public:
    merge_pass(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<const band_row*>& rows,
               const supersample_map& pixels, thread_pool& pool)
        : g_(g), hierarchy_(hierarchy), rows_(rows), pixels_(pixels), nesting_depth_(box_nesting_depth(g.scene.world)),
          height_(static_cast<int>(rows.size())), most_running_(std::max(pool.size(), 1u)),
          window_(4 * static_cast<int>(most_running_)), jobs_(pool, [this](int row) { return run(row); })
    {
        // every row's seed from the draws of the rows above it
        seeds_.reserve(rows.size());
        int16_t seed = initial_noise_seed;
        for (const band_row* row : rows) {
            seeds_.push_back(seed);
            seed = advance_noise_seed(seed, row->draws);
        }
        const std::size_t width = g.image.x_res > 0 ? static_cast<std::size_t>(g.image.x_res) : 0;
        for (int i = 0; i < window_; ++i)
            slots_.emplace_back(width);
        colored_.assign(static_cast<std::size_t>(window_), -1);
    }
    merge_pass(const merge_pass&) = delete;
    merge_pass& operator=(const merge_pass&) = delete;
    // Waits for the jobs still running.
    ~merge_pass() { stop_all(); }

    void run_in_order(image_output& image, progress_display& progress)
    {
        colorist c(*this);
        for (int row = 0; row < height_; ++row) {
            color_row(row, c);
            progress.row(static_cast<int16_t>(row));
            const row_buffers& colors = slots_[slot_of(row)];
            image.write_line(static_cast<int16_t>(row), colors.red.data(), colors.green.data(), colors.blue.data());
        }
    }

    // This thread writes the rows that the pool's threads colour.
    void run_in_parallel(image_output& image, progress_display& progress)
    {
        std::vector<int> first;
        {
            std::lock_guard<std::mutex> hold(lock_);
            first = rows_to_start();
        }
        jobs_.start(first);
        for (int row = 0; row < height_; ++row) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return colored_[slot_of(row)] == row || fault_.row() <= row; });
                if (fault_.row() <= row) {
                    hold.unlock();
                    stop_all();
                    fault_.raise();
                }
            }
            progress.row(static_cast<int16_t>(row));
            const row_buffers& colors = slots_[slot_of(row)];
            image.write_line(static_cast<int16_t>(row), colors.red.data(), colors.green.data(), colors.blue.data());
            std::vector<int> more;
            {
                std::lock_guard<std::mutex> hold(lock_);
                written_ = row + 1;
                colored_[slot_of(row)] = -1;
                // one more row fits into the window
                more = rows_to_start();
            }
            jobs_.start(more);
        }
    }

private:
    struct colorist {
        explicit colorist(merge_pass& pass) : ctx(pass.g_, pass.nesting_depth_), ray(ctx.ray_template)
        {
            ctx.hierarchy = pass.hierarchy_;
            ctx.supersample = &pass.pixels_;
        }
        trace_context ctx;
        object ray;
        ray_fold fold;
        std::string scratch;   // the row's fold before it is unpacked
        fold_replayer replayer;
    };

    std::size_t slot_of(int row) const { return static_cast<std::size_t>(row % window_); }

    // A fold replays one tree per sample of the row, and has no more.
    static std::size_t tree_count(const ray_fold& fold)
    {
        std::size_t trees = 0;
        for (const fold_node& n : fold.nodes)
            trees += (n.steps & fold_root) != 0 ? 1 : 0;
        return trees;
    }
    std::size_t samples_in_row(int row) const
    {
        std::size_t samples = 0;
        for (int column = 0; column < g_.image.x_res; ++column) {
            const std::size_t grid = static_cast<std::size_t>(pixels_.grid_at(column, row));
            samples += grid * grid;
        }
        return samples;
    }

    void color_row(int row, colorist& c)
    {
        const band_row& r = *rows_[static_cast<std::size_t>(row)];
        row_buffers& out = slots_[slot_of(row)];
        int16_t seed = seeds_[static_cast<std::size_t>(row)];
        if (r.folded) {
            if (!unpack_row(r, c.fold, c.scratch) || tree_count(c.fold) != samples_in_row(row))
                throw damaged_band_row{row};
            replay_row(c.fold, seed, c.replayer, &pixels_, row, out);
            return;
        }
        // traced again from its seed: the band counted it the first time
        const statistics counted = c.ctx.stats;
        c.ctx.noise_seed = seed;
        trace_row(c.ctx, row, c.ray, out);
        c.ctx.stats = counted;
    }

    // The rows that may start now: inside the window, none at or below a
    // fault, none once the pass stops; the lock held.
    std::vector<int> rows_to_start()
    {
        std::vector<int> rows;
        while (!stopping_ && running_ < most_running_ && next_ < std::min(height_, fault_.row()) &&
               next_ < written_ + window_) {
            ++running_;
            rows.push_back(next_++);
        }
        return rows;
    }

    // One job: the row coloured, then the rows it lets start.
    std::vector<int> run(int row)
    {
        std::unique_ptr<colorist> c;
        bool done = false;
        try {
            c = take_idle(lock_, idle_colorists_);
            if (c == nullptr)
                c = std::make_unique<colorist>(*this);
            color_row(row, *c);
            done = true;
        } catch (...) {
            if (c != nullptr)
                c->ctx.fold.stop();
            std::lock_guard<std::mutex> hold(lock_);
            // the first fault in row order stops the merge there
            fault_.record(row);
        }
        std::lock_guard<std::mutex> hold(lock_);
        if (done)
            colored_[slot_of(row)] = row;
        if (c != nullptr)
            idle_colorists_.push_back(std::move(c));
        --running_;
        changed_.notify_all();
        return rows_to_start();
    }

    void stop_all()
    {
        std::unique_lock<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.wait(hold, [&] { return running_ == 0; });
    }

    const global_info& g_;
    const scene_hierarchy* const hierarchy_;
    const std::vector<const band_row*>& rows_;
    const supersample_map& pixels_;
    const std::size_t nesting_depth_;
    const int height_;
    const unsigned most_running_;
    const int window_;
    row_jobs jobs_;
    std::vector<int16_t> seeds_;
    std::vector<row_buffers> slots_;
    std::vector<int> colored_;   // the row each slot holds coloured, or -1
    std::vector<std::unique_ptr<colorist>> idle_colorists_;
    std::mutex lock_;
    std::condition_variable changed_;   // a row coloured, a fault met, a job ended
    unsigned running_ = 0;              // jobs queued or running
    int next_ = 0;
    int written_ = 0;
    bool stopping_ = false;
    first_fault fault_;
};

} // namespace

void merge_band_rows(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<const band_row*>& rows,
                     const supersample_map& pixels, image_output& image, progress_display& progress,
                     thread_pool& pool, unsigned threads)
{
    merge_pass pass(g, hierarchy, rows, pixels, pool);
    // one thread colours and writes on a thread of the pool, with the stack it
    // needs; with several, this thread writes the rows the pool colours
    if (scan_threads(g.image, threads) == 1 || pool.size() == 0)
        pool.hold_thread_for([&] { pass.run_in_order(image, progress); });
    else
        pass.run_in_parallel(image, progress);
}

} // namespace lumivex
