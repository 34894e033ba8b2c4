// The scan loop: one primary ray per pixel, row by row from the top.
#pragma once

#include "driver/settings.h"
#include "driver/statistics.h"
#include "render/image_file.h"
#include "render/progress.h"

#include <ostream>

namespace lumivex {

// Renders every row into image, reporting progress on err in the given style;
// returns the work done.  With more than one thread the rows are traced in
// parallel and the output is byte for byte that of one thread.
statistics scan_image(const global_info& g, image_output& image, std::ostream& err, unsigned threads = 1,
                      progress_style style = progress_style::classic);

} // namespace lumivex
