// The whole program as one call: the arguments, the scene as an input stream,
// standard output and standard error as output streams in, the exit status out.
// main only calls it; tests and the fuzz target run whole runs in-process.
#pragma once

#include "render/scan.h"

#include <cstddef>
#include <istream>
#include <ostream>

namespace lumivex {

// How a run may use the machine; the output never depends on it.
struct run_options {
    unsigned threads = 1;   // threads that trace rows
    bool packed_runs = true; // runs of one kind tested in one loop, or record by record
    std::size_t fold_bound = default_fold_bound;   // bytes a row's fold may take on several threads
};

int run_lumivex(int argc, const char* const* argv, std::istream& scene, std::ostream& out, std::ostream& err,
                const run_options& options = {});

} // namespace lumivex
