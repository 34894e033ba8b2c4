/*
 * Plays a scene either through run_lumivex in this process or through a built program started by
 * the shell, and returns status, output streams and leftover files in the same run_result. Both
 * routes first create a scratch_directory, which switches the process's working directory, so
 * relative file names land there. Results are read back before that object is destroyed, since its
 * destructor deletes the directory. The working directory belongs to the whole process, so two
 * runs must not overlap on different threads.
 */
#include "test_support.h"

#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumivex::testing {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

scratch_directory::scratch_directory()
{
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string; afterwards
    // it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "lumivex-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(path_);
}

scratch_directory::~scratch_directory()
{
    // Step out first, so the process is not left standing in a deleted directory. The error_code
    // overload below keeps a failed removal from throwing out of the destructor.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::map<std::string, std::string> scratch_directory::files() const
{
    std::map<std::string, std::string> found;
    // Looks at the top level only; rfind from position 0 can match only at the start of the name.
    for (const auto& entry : fs::directory_iterator(path_))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(".lumivex-", 0) != 0)
            found[entry.path().filename().string()] = slurp(entry.path());
    return found;
}

std::string printable(const std::string& text)
{
    std::string shown;
    for (const unsigned char c : text) {
        if (c == '\n')
            shown += "\\n";
        else if (c < 32)
            shown += "\\x" + std::to_string(c);
        else
            shown += static_cast<char>(c);
    }
    return shown;
}

namespace {

run_result run_in_scratch(const std::string& scene, const std::vector<std::string>& args, const run_options& options,
                          const std::function<void()>& prepare)
{
    scratch_directory scratch;
    if (prepare)
        prepare();
    std::vector<const char*> argv{"lumivex"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    // The null closes argv but is not counted: two args make four entries and an argc of 3.
    argv.push_back(nullptr);
    std::istringstream in(scene);
    std::ostringstream out, err;
    run_result result;
    result.status = run_lumivex(static_cast<int>(argv.size() - 1), argv.data(), in, out, err, options);
    result.out = out.str();
    result.err = err.str();
    result.files = scratch.files();
    return result;
}

} // namespace

run_result run_scene(const std::string& scene, const std::vector<std::string>& args, unsigned threads,
                     const std::function<void()>& prepare)
{
    run_options options;
    options.threads = threads;
    return run_in_scratch(scene, args, options, prepare);
}

run_result run_scene(const std::string& scene, const std::vector<std::string>& args, const run_options& options,
                     const std::function<void()>& prepare)
{
    return run_in_scratch(scene, args, options, prepare);
}

run_result run_program(const std::string& program, const std::string& scene, const std::vector<std::string>& args)
{
    return run_program(program_call{program, args, scene, {}});
}

run_result run_program(const program_call& call)
{
    scratch_directory scratch;
    {
        // The temporary stream closes at the end of the statement, so the scene is written out
        // before the shell opens it.
        std::ofstream(scratch.path() / ".lumivex-scene", std::ios::binary) << call.input;
    }
    for (const auto& [name, bytes] : call.files)
        std::ofstream(scratch.path() / name, std::ios::binary) << bytes;
    std::string command = "'" + call.program + "'";
    for (const auto& a : call.args)
        command += " '" + a + "'";
    command += " < .lumivex-scene > .lumivex-out 2> .lumivex-err";
    const int raw = std::system(command.c_str());
    run_result result;
    // Anything but a normal exit becomes -1, which no exit code from 0 to 255 can equal.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(scratch.path() / ".lumivex-out");
    result.err = slurp(scratch.path() / ".lumivex-err");
    result.files = scratch.files();
    return result;
}

std::string read_source_file(const std::string& relative_path)
{
    return slurp(fs::path(LUMIVEX_SOURCE_DIR) / relative_path);
}

} // namespace lumivex::testing
