// A render split over processes, for a render farm or a cluster: -band K/N
// traces band K of N of the rows into a band file, and -merge colours the
// band files of one job into the image, with the bytes and the report of one
// process (see scan/band_file.h for what a band file holds).
#pragma once

#include "app/command_line.h"
#include "base/statistics.h"
#include "image/image_file.h"
#include "scan/band_file.h"
#include "scan/progress.h"
#include "scan/thread_pool.h"
#include "scene/settings.h"
#include "trace/list_hierarchy.h"

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace lumivex {

// What the report of a refused band file names: the file, what is wrong,
// the system's reason.
struct farm_place {
    std::string band_file;
    std::string detail;
    int system_error = 0;
};

// The scene's bytes, read whole (fatal 1507 when reading fails).
std::string read_scene_text(std::istream& scene);

// How a band or a merge runs; none of it changes a byte.
struct farm_run {
    const char* program_version;
    unsigned threads;
    std::size_t fold_bound;
    progress_style progress;
};

// What makes a band: the scene's text, the options that shape the image.
struct band_job_text {
    std::string scene_text;
    std::vector<std::string> options;
};

// Traces band command.band of command.bands of the scene set up in g and
// writes its band file to command.output_path through the output file's
// lifecycle (created before any ray is traced, in place once complete);
// returns the band's work.  The rows are traced on the run's pool.
statistics write_band(const global_info& g, const scene_hierarchy* hierarchy, const command_options& command,
                      const band_job_text& job, thread_pool& pool, const farm_run& run, std::ostream& err,
                      farm_place& place);

// The band files of one job, checked: readable, whole, of this program's
// format and version, one scene and one set of options, every band once.
// The files are read as jobs on the run's pool; the first refusal in their
// order is fatal and names the file.
std::vector<band_contents> read_band_files(const std::vector<const char*>& paths, const char* program_version,
                                           thread_pool& pool, farm_place& place);

// Colours the job's rows into image (already open); returns the counts of
// the whole render, those of one process.
statistics merge_bands(const global_info& g, const scene_hierarchy* hierarchy, const std::vector<band_contents>& bands,
                       image_output& image, thread_pool& pool, const farm_run& run, std::ostream& err,
                       farm_place& place);

} // namespace lumivex
