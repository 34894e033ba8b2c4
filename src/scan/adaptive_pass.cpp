#include "scan/adaptive_pass.h"

#include "scan/first_fault.h"
#include "trace/trace_context.h"

#include <atomic>
#include <mutex>

namespace lumivex {

namespace {

// The first fault met, in row order, by the threads of the noise-free pass,
// and the rows they may still take.
struct noise_free_pass {
    std::mutex lock;
    std::atomic<int> next_row{0};
    std::atomic<int> stop_row;
    first_fault fault;
    statistics work{};
};

// One thread's share: rows in the order taken, none at or after a fault.
void trace_noise_free_rows(const global_info& g, const scene_hierarchy* hierarchy, std::size_t nesting_depth, supersample_map& pixels,
                           noise_free_pass& pass)
{
    int row = pass.next_row++;
    try {
        trace_context ctx(g, nesting_depth);
        ctx.hierarchy = hierarchy;
        object ray = ctx.ray_template;
        statistics counted{};
        for (; row < pass.stop_row.load(); row = pass.next_row++) {
            pixels.trace_noise_free_row(ctx, row, ray);
            counted = ctx.stats;
        }
        std::lock_guard<std::mutex> hold(pass.lock);
        pass.work.add(counted);
    } catch (...) {
        // the rays of a failed row are not counted: the run stops with a report
        std::lock_guard<std::mutex> hold(pass.lock);
        pass.fault.record(row);
        if (pass.stop_row.load() > row)
            pass.stop_row.store(row);
    }
}

} // namespace

statistics decide_supersampling(const global_info& g, const scene_hierarchy* hierarchy, thread_pool& pool,
                                unsigned threads, std::size_t nesting_depth, supersample_map& pixels)
{
    if (!pixels.adaptive())
        return {};
    noise_free_pass pass;
    pass.stop_row.store(pixels.height());
    // the threads of the pool not held, or the calling one
    pool.run_copies(threads, [&] { trace_noise_free_rows(g, hierarchy, nesting_depth, pixels, pass); });
    if (pass.fault.any())
        pass.fault.raise();
    return pass.work;
}

} // namespace lumivex
