// The scan loop: one primary ray per pixel, or a grid of samples with
// anti-aliasing, row by row from the top.
#pragma once

#include "base/statistics.h"
#include "base/vector.h"
#include "image/image_file.h"
#include "scan/progress.h"
#include "scan/row_tracer.h"
#include "scan/row_workers.h"
#include "scan/thread_pool.h"
#include "scene/settings.h"
#include "trace/list_hierarchy.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace lumivex {

// Hears of every row as the scan writes it, in order: its colours, the
// dither seed where the next row starts and what the scan counted so far.
class row_listener {
public:
    virtual void row_written(int row, const row_buffers& colors, int16_t next_seed, const statistics& counted) = 0;

protected:
    ~row_listener() = default;
};

// A scan that goes on from a row of a render stopped before: the rows above
// it are written by the caller, the first one traced starts with the given
// seed, and the adaptive form's picture, traced again, is not counted again.
struct scan_start {
    int first_row = 0;
    int16_t seed = initial_noise_seed;
    bool count_adaptive_pass = true;
    row_listener* listener = nullptr;
};

// The most bytes a row's fold may take before the row is traced twice instead.
constexpr std::size_t default_fold_bound = std::size_t{4} << 20;

// The threads the scan of the image uses: one, or up to threads, no more
// than the image has rows.  The run's pool is made this size.
unsigned scan_threads(const image_settings& image, unsigned threads);

// Renders every row into image, searching the world through hierarchy
// when there is one, reporting progress on err in the given style;
// returns the work done.  With adaptive anti-aliasing the noise-free one-ray
// picture that decides which pixels get a grid of samples is traced first,
// before any row is written.  The rows are traced on the pool (made for
// scan_threads(threads)); with more than one thread in parallel, each row once
// into a fold of at most memory.fold_bound bytes, and the output is byte for
// byte that of one thread.
statistics scan_image(const global_info& g, const scene_hierarchy* hierarchy, image_output& image, std::ostream& err,
                      thread_pool& pool, unsigned threads, progress_style style, const row_memory& memory,
                      const scan_start& from = {});

} // namespace lumivex
