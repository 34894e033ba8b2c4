// The scan split into bands: a band's rows traced into their folds by one
// process, and every row of the image coloured from the folds of all bands
// by another (see band_file.h).  The merged image and its counts are byte for
// byte those of one process: the seeds come from the draws in row order, and
// a row traced again at the merge is not counted again.
#pragma once

#include "base/statistics.h"
#include "image/image_file.h"
#include "scan/band_file.h"
#include "scan/progress.h"
#include "scan/thread_pool.h"
#include "scene/settings.h"
#include "trace/antialias.h"
#include "trace/list_hierarchy.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

// The rows of one band, first to end (exclusive).
struct row_range {
    int first = 0;
    int end = 0;
};

// Band K (from 1) of N of an image height rows high: the rows split as evenly
// as whole rows allow, bands of one row more and one row less interleaved.
row_range band_rows(int height, uint32_t band, uint32_t bands);

struct traced_band {
    std::vector<band_row> rows;         // one per row of the band, in order
    std::vector<uint8_t> noise_free;    // adaptive: the band's rows of the noise-free picture
    statistics work{};                  // what one process counts for these rows
};

// Traces the rows into folds of at most fold_bound bytes, one job a row on
// the pool, reporting each row on progress once the rows above it are done.
// With the adaptive form the noise-free picture of the band's rows and of
// the row on either side is traced first (the edges of a band's pixels
// depend on them), and counted for the band's own rows only.  The first
// fault in row order is raised again once every job has ended.
traced_band trace_band(const global_info& g, const scene_hierarchy* hierarchy, row_range rows, thread_pool& pool,
                       std::size_t fold_bound, progress_display& progress);

// A band row whose fold cannot be replayed (a file written so on purpose:
// its digest matched).
struct damaged_band_row {
    int row;
};

// Colours every row of the image from rows (one per image row, from the top),
// each row's dither seed worked out from the draws of the rows above, and
// writes them in order to image.  As the scan does (see scan.h): with one of
// scan_threads(threads), a thread of the pool colours and writes each row in
// turn; with more, the rows are coloured as jobs on the pool, one a row, and
// this thread writes them.  The first fault in row order stops the merge at
// that row.  pixels is the map of the grids of samples, with the noise-free
// picture where it is adaptive.
void merge_band_rows(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<const band_row*>& rows,
                     const supersample_map& pixels, image_output& image, progress_display& progress,
                     thread_pool& pool, unsigned threads);

} // namespace lumivex
