#include "scan/band_scan.h"

#include "base/vector.h"
#include "scan/row_tracer.h"
#include "scan/worker_threads.h"
#include "trace/trace_context.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lumivex {

namespace {

using row_work = std::function<void(trace_context& ctx, object& ray, int row)>;

// Rows first to end handed out in order to threads, each with a context of
// its own; the calling thread follows them in row order for the progress.
class row_pass {
public:
    row_pass(const global_info& g, const scene_hierarchy* hierarchy, const supersample_map* pixels, int first, int end)
        : g_(g), hierarchy_(hierarchy), pixels_(pixels), nesting_depth_(box_nesting_depth(g.scene.world)), first_(first),
          next_(first), stop_(end), done_(static_cast<std::size_t>(end - first), 0)
    {
    }

    // Runs work for every row; progress (may be null) hears of each row
    // once every row above it is done.  Returns the work counted.
    statistics run(unsigned threads, const row_work& work, progress_display* progress)
    {
        worker_threads workers;
        if (threads <= 1 || workers.start(threads, [&] { take_rows(work); }) == 0) {
            take_rows(work);
            report_rows(progress);
        } else {
            report_rows(progress);
            workers.join();
        }
        if (fault_)
            std::rethrow_exception(fault_);
        return counted_;
    }

private:
    void take_rows(const row_work& work)
    {
        trace_context ctx(g_, nesting_depth_);
        ctx.hierarchy = hierarchy_;
        ctx.supersample = pixels_;
        object ray = ctx.ray_template;
        for (;;) {
            int row;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (next_ >= stop_)
                    break;
                row = next_++;
            }
            try {
                work(ctx, ray, row);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock_);
                // the first fault in row order stops the pass there
                if (row < fault_row_) {
                    fault_row_ = row;
                    fault_ = std::current_exception();
                    stop_ = std::min(stop_, row);
                }
                row_done_.notify_all();
                break;
            }
            std::lock_guard<std::mutex> hold(lock_);
            done_[static_cast<std::size_t>(row - first_)] = 1;
            row_done_.notify_all();
        }
        std::lock_guard<std::mutex> hold(lock_);
        counted_.add(ctx.stats);
    }

    void report_rows(progress_display* progress)
    {
        if (progress == nullptr)
            return;
        const int end = first_ + static_cast<int>(done_.size());
        for (int row = first_; row < end; ++row) {
            std::unique_lock<std::mutex> hold(lock_);
            row_done_.wait(hold, [&] { return done_[static_cast<std::size_t>(row - first_)] != 0 || fault_row_ <= row; });
            if (fault_row_ <= row)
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
    std::mutex lock_;
    std::condition_variable row_done_;
    int next_;
    int stop_;
    std::vector<char> done_;
    int fault_row_ = INT_MAX;
    std::exception_ptr fault_;
    statistics counted_{};
};

// The adaptive form's noise-free picture of the band's rows and of their
// neighbours above and below; the band's own rows counted.
statistics trace_band_picture(const global_info& g, const scene_hierarchy* hierarchy, row_range rows, unsigned threads,
                              supersample_map& pixels)
{
    const int first = std::max(0, rows.first - 1);
    const int end = std::min(static_cast<int>(g.image.y_res), rows.end + 1);
    row_pass pass(g, hierarchy, nullptr, first, end);
    return pass.run(
        threads,
        [&](trace_context& ctx, object& ray, int row) {
            const statistics before = ctx.stats;
            pixels.trace_noise_free_row(ctx, row, ray);
            // a neighbour's row is counted by the band it belongs to
            if (row < rows.first || row >= rows.end)
                ctx.stats = before;
        },
        nullptr);
}

} // namespace

row_range band_rows(int height, uint32_t band, uint32_t bands)
{
    const int64_t h = height > 0 ? height : 0;
    const auto row_at = [&](uint32_t k) { return static_cast<int>(h * k / bands); };
    return {row_at(band - 1), row_at(band)};
}

traced_band trace_band(const global_info& g, const scene_hierarchy* hierarchy, row_range rows, unsigned threads,
                       std::size_t fold_bound, progress_display& progress)
{
    traced_band band;
    band.rows.resize(static_cast<std::size_t>(rows.end - rows.first));
    run_with_worker_stack([&] {
        supersample_map pixels(g);
        if (pixels.adaptive()) {
            band.work = trace_band_picture(g, hierarchy, rows, threads, pixels);
            const std::size_t row_bytes = 3 * static_cast<std::size_t>(g.image.x_res);
            for (int row = rows.first; row < rows.end; ++row)
                band.noise_free.insert(band.noise_free.end(), pixels.noise_free_row(row),
                                       pixels.noise_free_row(row) + row_bytes);
        }
        row_pass pass(g, hierarchy, &pixels, rows.first, rows.end);
        band.work.add(pass.run(
            threads,
            [&](trace_context& ctx, object& ray, int row) {
                folded_row traced;
                trace_row_fold(ctx, row, ray, fold_bound, traced);
                band.rows[static_cast<std::size_t>(row - rows.first)] = pack_row(traced.fold, traced.folded, traced.draws);
            },
            &progress));
    });
    return band;
}

namespace {

// The merge's rows coloured on threads at most window rows ahead of the
// writer, which takes them in order.
class merge_pass {
public:
    merge_pass(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<const band_row*>& rows,
               const supersample_map& pixels, unsigned threads)
        : g_(g), hierarchy_(hierarchy), rows_(rows), pixels_(pixels), nesting_depth_(box_nesting_depth(g.scene.world)),
          window_(4 * static_cast<int>(std::max(1u, threads)))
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

    void run(unsigned threads, image_output& image, progress_display& progress)
    {
        worker_threads workers;
        const int height = static_cast<int>(rows_.size());
        if (threads <= 1 || workers.start(threads, [&] { color_rows(); }) == 0) {
            // one thread: each row coloured, then written
            for (int row = 0; row < height; ++row) {
                color_row(row, one_thread_context());
                write_row(row, image, progress);
            }
            return;
        }
        try {
            for (int row = 0; row < height; ++row) {
                std::unique_lock<std::mutex> hold(lock_);
                row_ready_.wait(hold, [&] { return colored_[slot_of(row)] == row || fault_; });
                if (fault_)
                    std::rethrow_exception(fault_);
                hold.unlock();
                write_row(row, image, progress);
            }
        } catch (...) {
            // a fault of a worker or of the writer: no thread is left waiting
            stop(workers);
            throw;
        }
        stop(workers);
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

    colorist& one_thread_context()
    {
        if (!single_)
            single_ = std::make_unique<colorist>(*this);
        return *single_;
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

    void write_row(int row, image_output& image, progress_display& progress)
    {
        progress.row(static_cast<int16_t>(row));
        const row_buffers& colors = slots_[slot_of(row)];
        image.write_line(static_cast<int16_t>(row), colors.red.data(), colors.green.data(), colors.blue.data());
        std::lock_guard<std::mutex> hold(lock_);
        written_ = row + 1;
        colored_[slot_of(row)] = -1;
        work_ready_.notify_all();
    }

    void color_rows()
    {
        colorist c(*this);
        const int height = static_cast<int>(rows_.size());
        for (;;) {
            int row;
            {
                std::unique_lock<std::mutex> hold(lock_);
                work_ready_.wait(hold, [&] { return stopping_ || next_ >= height || next_ < written_ + window_; });
                if (stopping_ || next_ >= height)
                    return;
                row = next_++;
            }
            try {
                color_row(row, c);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock_);
                if (!fault_)
                    fault_ = std::current_exception();
                row_ready_.notify_all();
                return;
            }
            std::lock_guard<std::mutex> hold(lock_);
            colored_[slot_of(row)] = row;
            row_ready_.notify_all();
        }
    }

    void stop(worker_threads& workers)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        workers.join();
    }

    const global_info& g_;
    const scene_hierarchy* const hierarchy_;
    const std::vector<const band_row*>& rows_;
    const supersample_map& pixels_;
    const std::size_t nesting_depth_;
    const int window_;
    std::vector<int16_t> seeds_;
    std::vector<row_buffers> slots_;
    std::vector<int> colored_;   // the row each slot holds coloured, or -1
    std::unique_ptr<colorist> single_;
    std::mutex lock_;
    std::condition_variable work_ready_;
    std::condition_variable row_ready_;
    int next_ = 0;
    int written_ = 0;
    bool stopping_ = false;
    std::exception_ptr fault_;
};

} // namespace

void merge_band_rows(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<const band_row*>& rows,
                     const supersample_map& pixels, image_output& image, progress_display& progress, unsigned threads)
{
    run_with_worker_stack([&] {
        merge_pass pass(g, hierarchy, rows, pixels, threads);
        pass.run(threads, image, progress);
    });
}

} // namespace lumivex
