// Helpers shared by the tests: whole runs in-process or through the built
// programs, each in a fresh scratch directory.
#pragma once

#include "app/run.h"
#include "base/report.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumivex::testing {

// A file's bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

// A fresh directory that is the working directory while it lives, removed
// with everything in it at the end.
class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // name → bytes of every regular file in it but the harness's own (".lumivex-")
    std::map<std::string, std::string> files() const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;   // name → bytes, every file the run left
};

// Runs the scene through the in-process entry, with args after the program
// name, tracing rows on the given number of threads; prepare, when given,
// runs first, inside the run's directory.
run_result run_scene(const std::string& scene, const std::vector<std::string>& args = {}, unsigned threads = 1,
                     const std::function<void()>& prepare = {});
// The same, with the run's options given whole (terminals, program name).
run_result run_scene(const std::string& scene, const std::vector<std::string>& args, const run_options& options,
                     const std::function<void()>& prepare = {});

// The same, with every option of the run given.
run_result run_scene_with(const std::string& scene, const std::vector<std::string>& args, const run_options& options);

// Runs the scene through a built program (LUMIVEX_PROGRAM or LUMIVEX87_PROGRAM).
run_result run_program(const std::string& program, const std::string& scene,
                       const std::vector<std::string>& args = {});

// A built program run in a fresh scratch directory that holds the given
// files; standard input is the given text.
struct program_call {
    std::string program;
    std::vector<std::string> args;
    std::string input;
    std::map<std::string, std::string> files;
};
run_result run_program(const program_call& call);

// The contents of a file below the source tree (scenes/demo.scn, say).
std::string read_source_file(const std::string& relative_path);

// The fatal stop that the action ends with, or {0, 0} when it returns.
template <typename Action>
fatal_stop fatal_of(Action&& action)
{
    try {
        action();
    } catch (const fatal_stop& stop) {
        return stop;
    }
    return {0, 0};
}

// Text on one line with its control characters spelled out, for the names
// of parameterised cases.
std::string printable(const std::string& text);

} // namespace lumivex::testing
