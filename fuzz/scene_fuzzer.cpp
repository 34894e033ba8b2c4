// libFuzzer target: arbitrary bytes as the scene of a whole run.
//
// Each input runs through run_lumivex, the entry main calls, with options that
// render at 8 by 5 pixels whatever the scene asks for.  Inputs of odd length
// trace their rows on three threads, the path the shipped program takes; the
// others on one.  One input in four (of a length that leaves 3 divided by 4)
// is also anti-aliased, with the adaptive form on a 2 by 2 grid.  A run may end in two
// ways only: status 0 with the statistics report and a complete image file,
// or status 1 with a fatal report.  Anything else (another status, a report
// that does not match the status, an image of the wrong size or with a lying
// header) aborts, and so does every sanitizer finding, leaks included.
//
// The run writes its image where FILE_NAME says.  Every run happens inside a
// private scratch directory that is emptied after each input, and inputs that
// contain a "/" are rejected: a "/" has no meaning in the scene language
// beyond being a character of a word, and without one no name can leave the
// scratch directory.  (Words are upper-cased, and comments and carriage
// returns vanish inside words, so looking for "/" after the text FILE_NAME
// alone would not be enough.)
#include "app/run.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int image_width = 8;
constexpr int image_height = 5;

std::string scratch_path;
int scratch_fd = -1;

[[noreturn]] void finding(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "\n*** scene_fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void remove_scratch_directory()
{
    if (scratch_path.empty())
        return;
    // only files are ever made there: the run opens files, never directories
    if (DIR* dir = opendir(scratch_path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlinkat(dirfd(dir), entry->d_name, 0);
        closedir(dir);
    }
    rmdir(scratch_path.c_str());
}

// A private directory below TMPDIR (or /tmp), removed when the process ends.
void make_scratch_directory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumivex-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("scene_fuzzer: mkdtemp");
        std::exit(2);
    }
    // absolute, so that it stays valid whatever the working directory
    char* absolute = realpath(pattern.c_str(), nullptr);
    scratch_path = absolute != nullptr ? absolute : pattern;
    std::free(absolute);
    scratch_fd = open(scratch_path.c_str(), O_RDONLY | O_DIRECTORY);
    if (scratch_fd < 0) {
        std::perror("scene_fuzzer: open scratch directory");
        std::exit(2);
    }
    std::atexit(remove_scratch_directory);
}

struct written_file {
    std::string name;
    std::string bytes;
};

// Every file the run left in the scratch directory, removed as it is read.
std::vector<written_file> collect_files()
{
    std::vector<written_file> files;
    DIR* dir = opendir(scratch_path.c_str());
    if (dir == nullptr)
        finding("cannot list the scratch directory", scratch_path);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        written_file f{entry->d_name, {}};
        const int in = openat(scratch_fd, entry->d_name, O_RDONLY);
        if (in >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(in, buffer, sizeof buffer)) > 0)
                f.bytes.append(buffer, static_cast<std::size_t>(n));
            close(in);
        }
        if (unlinkat(scratch_fd, entry->d_name, 0) != 0)
            finding("the run left something that is not a file", f.name);
        files.push_back(std::move(f));
    }
    closedir(dir);
    return files;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The header and the size that rows complete rows give, TARGA or raw layout.
void check_image(const written_file& f, bool complete)
{
    const bool targa = f.name.find(".TGA") != std::string::npos || f.name.find(".tga") != std::string::npos;
    std::string header;
    if (targa)
        header.assign("\0\0\2\0\0\0\0\0\0\0\0\0", 12);
    header += static_cast<char>(image_width);
    header += '\0';
    header += static_cast<char>(image_height);
    header += '\0';
    if (targa)
        header += "\x18\x20";
    const std::size_t row = targa ? 3 * image_width : 2 + 3 * image_width;
    if (f.bytes.compare(0, header.size(), header) != 0 || f.bytes.size() < header.size())
        finding("the image header is wrong", f.name);
    const std::size_t body = f.bytes.size() - header.size();
    if (body % row != 0 || body / row > image_height || (complete && body / row != image_height))
        finding("the image has a wrong size", f.name + ": " + std::to_string(f.bytes.size()) + " bytes");
}

// The primary rays of a complete run: one a pixel; anti-aliased, one a pixel
// for the noise-free picture, then one or the four of the grid a pixel.
bool primary_rays_as_expected(const std::string& out, bool smooth)
{
    const std::string label = "     Primary              : ";
    const std::size_t at = out.find(label);
    if (at == std::string::npos)
        return false;
    const long primary = std::strtol(out.c_str() + at + label.size(), nullptr, 10);
    const long pixels = static_cast<long>(image_width * image_height);
    return smooth ? primary >= 2 * pixels && primary <= 5 * pixels : primary == pixels;
}

void check_outcome(int status, const std::string& out, const std::vector<written_file>& files, bool smooth)
{
    if (status == 0) {
        if (out.find("World Statistics:\n") == std::string::npos || !primary_rays_as_expected(out, smooth))
            finding("a complete run without its statistics", out);
        if (files.size() != 1)
            finding("a complete run that left other than one file", std::to_string(files.size()) + " files");
        if (!ends_with(out, "\n  Data sent to: " + files[0].name + "\n\n"))
            finding("the report names another file than the one written", out);
        check_image(files[0], true);
    } else if (status == 1) {
        const std::size_t report = out.rfind("\nFatal error code ");
        if (report == std::string::npos || out.find('\n', report + 1) != out.size() - 1)
            finding("a failed run that does not end with its fatal report", out);
        if (out.find("World Statistics:") != std::string::npos)
            finding("a failed run that printed the statistics", out);
        // a fault while rendering leaves the header and the rows done so far
        if (files.size() > 1)
            finding("a failed run that left more than one file", std::to_string(files.size()) + " files");
        for (const written_file& f : files)
            check_image(f, false);
    } else {
        finding("an exit status other than 0 or 1", std::to_string(status));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string scene(reinterpret_cast<const char*>(data), size);
    if (scene.find('/') != std::string::npos)
        return -1;

    // the run happens in the scratch directory; libFuzzer's own paths stay
    // relative to the directory it was started in
    const int previous = open(".", O_RDONLY | O_DIRECTORY);
    if (previous < 0 || fchdir(scratch_fd) != 0)
        finding("cannot enter the scratch directory", scratch_path);

    const char* plain_argv[] = {"lumivex", "-xres", "8", "-yres", "5", nullptr};
    const char* smooth_argv[] = {"lumivex", "-xres", "8", "-yres", "5", "-aa", "2", "-aathreshold", "8", nullptr};
    const bool smooth = size % 4 == 3;
    const char* const* argv = smooth ? smooth_argv : plain_argv;
    const int argc = smooth ? 9 : 5;
    std::istringstream in(scene);
    std::ostringstream out, err;
    lumivex::run_options options;
    options.threads = size % 2 == 1 ? 3 : 1;
    // copies of copies stop with their report well inside the memory limit
    options.record_bytes = std::size_t{512} << 20;
    const int status = lumivex::run_lumivex(argc, argv, in, out, err, options);
    const std::vector<written_file> files = collect_files();

    if (fchdir(previous) != 0)
        finding("cannot leave the scratch directory", scratch_path);
    close(previous);

    check_outcome(status, out.str(), files, smooth);
    return 0;
}
