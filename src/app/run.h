// The whole program as one call: the arguments, the scene as an input stream,
// standard output and standard error as output streams in, the exit status out.
// main only calls it; tests and the fuzz target run whole runs in-process.
#pragma once

#include "scan/scan.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

namespace lumivex {

// How a run may use the machine and what it runs on; the image never depends on it.
struct run_options {
    unsigned threads = 1;           // threads that trace rows, unless -threads says otherwise
    bool input_is_terminal = false; // standard input: a scene read from it is typed by hand
    // standard input: the size of the regular file it is, whose scene is read ahead
    std::optional<std::uintmax_t> regular_input_size;
    bool error_is_terminal = false; // standard error: progress is for people, errors are explained
    const char* program = "lumivex";
    const char* build = "portable";
    // the most memory the scene's records may take, in bytes; 0: what the
    // machine can hold (see record_arena.h)
    std::size_t record_bytes = 0;
    bool hierarchy = true;          // long lists searched through a hierarchy (-accel none: false)
    bool packed_runs = true;        // runs of one kind tested in one loop, or record by record
    std::size_t fold_bound = default_fold_bound;   // bytes a row's fold may take on several threads
    // how often a render with -continue writes what it needs to go on
    std::chrono::milliseconds checkpoint_interval{2000};
    // the most memory the rows in flight may take together, colours and
    // folds, in bytes; 0: a quarter of what the process may still take
    std::size_t rows_in_flight_bytes = 0;
    // the adaptive form colours the pixels that are no edge from the trees of
    // its one-ray pass, keeping at most one_ray_tree_bytes of them (0: half
    // the rows' budget); false: it traces every ray again
    bool keep_one_ray_trees = true;
    std::size_t one_ray_tree_bytes = 0;
};

int run_lumivex(int argc, const char* const* argv, std::istream& scene, std::ostream& out, std::ostream& err,
                const run_options& options = {});

} // namespace lumivex
