// -continue: a render that keeps the state to go on from its last finished
// rows when it is stopped, and that goes on from them when run again with
// the same command line (see resume_state.h).  Its image and its report are
// byte for byte those of a render never stopped.
#pragma once

#include "base/statistics.h"
#include "image/image_file.h"
#include "scan/band_file.h"
#include "scan/progress.h"
#include "scan/scan.h"
#include "scene/settings.h"
#include "trace/list_hierarchy.h"

#include <chrono>
#include <cstddef>
#include <ostream>

namespace lumivex {

// How the scan runs, and how often the state is written.
struct continued_scan {
    thread_pool& pool;
    unsigned threads;
    progress_style progress;
    row_memory memory;
    std::chrono::milliseconds checkpoint_interval;
    const char* program;
};

// Renders into image (open, its header written), going on from the state
// of a render of the same job stopped before, if there is one (a note on err
// says when a state of another job is set aside); closes the image and then
// removes the state.  Returns the counts of the whole render.
statistics render_continued(const global_info& g, const scene_hierarchy* hierarchy, image_output& image,
                            const band_digest& job, const continued_scan& how, std::ostream& err);

} // namespace lumivex
