#include "scan/adaptive_pass.h"

#include "scan/worker_threads.h"
#include "trace/trace_context.h"

#include <atomic>
#include <climits>
#include <exception>
#include <mutex>

namespace lumivex {

namespace {

// The first fault met, in row order, by the threads of the noise-free pass,
// and the rows they may still take.
struct noise_free_pass {
    std::mutex lock;
    std::atomic<int> next_row{0};
    std::atomic<int> stop_row;
    int fault_row = INT_MAX;
    std::exception_ptr fault;
    statistics work{};
};

// One thread's share: rows in the order taken, none at or after a fault.
void trace_noise_free_rows(const global_info& g, const scene_hierarchy* hierarchy, std::size_t nesting_depth, supersample_map& pixels,
                           noise_free_pass& pass)
{
    trace_context ctx(g, nesting_depth);
    ctx.hierarchy = hierarchy;
    object ray = ctx.ray_template;
    for (int row = pass.next_row++; row < pass.stop_row.load(); row = pass.next_row++) {
        try {
            pixels.trace_noise_free_row(ctx, row, ray);
        } catch (...) {
            std::lock_guard<std::mutex> hold(pass.lock);
            if (row < pass.fault_row) {
                pass.fault_row = row;
                pass.fault = std::current_exception();
                pass.stop_row.store(row);
            }
            break;
        }
    }
    std::lock_guard<std::mutex> hold(pass.lock);
    pass.work.add(ctx.stats);
}

} // namespace

statistics decide_supersampling(const global_info& g, const scene_hierarchy* hierarchy, unsigned threads, std::size_t nesting_depth,
                                supersample_map& pixels)
{
    if (!pixels.adaptive())
        return {};
    noise_free_pass pass;
    pass.stop_row.store(pixels.height());
    // a thread the system refuses to start means fewer threads, and none the calling one
    worker_threads workers;
    if (threads <= 1 || workers.start(threads, [&] { trace_noise_free_rows(g, hierarchy, nesting_depth, pixels, pass); }) == 0)
        trace_noise_free_rows(g, hierarchy, nesting_depth, pixels, pass);
    workers.join();
    if (pass.fault)
        std::rethrow_exception(pass.fault);
    return pass.work;
}

} // namespace lumivex
