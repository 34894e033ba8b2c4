// Helpers shared by the tests: whole runs in-process or through the built
// programs, each in a fresh scratch directory.
#pragma once

#include "driver/run.h"

#include <map>
#include <string>
#include <vector>

namespace lumivex::testing {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;   // name → bytes, every file the run left
};

// Runs the scene through the in-process entry, with args after the program
// name, tracing rows on the given number of threads.
run_result run_scene(const std::string& scene, const std::vector<std::string>& args = {}, unsigned threads = 1);

// The same, with every option of the run given.
run_result run_scene_with(const std::string& scene, const std::vector<std::string>& args, const run_options& options);

// Runs the scene through a built program (LUMIVEX_PROGRAM or LUMIVEX87_PROGRAM).
run_result run_program(const std::string& program, const std::string& scene,
                       const std::vector<std::string>& args = {});

// The contents of a file below the source tree (scenes/demo.scn, say).
std::string read_source_file(const std::string& relative_path);

} // namespace lumivex::testing
