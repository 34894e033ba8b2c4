#include "image/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex {

namespace {

// The temporary files being written, where a signal handler can find them.
// A slot is free (0), being filled or emptied (1), or holds a path (2).
constexpr int pending_slots = 8;
constexpr std::size_t pending_path_bytes = 4096;

struct pending_temporary {
    std::atomic<int> state{0};
    char path[pending_path_bytes];
};

pending_temporary pending[pending_slots];

// A slot now holding path, or nullptr when none is free or the path is too long
// (the file is then still removed on every ordinary exit, only not on a signal).
pending_temporary* remember_temporary(const std::string& path)
{
    if (path.size() >= pending_path_bytes)
        return nullptr;
    for (pending_temporary& slot : pending) {
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.state.store(2);
            return &slot;
        }
    }
    return nullptr;
}

void forget_path(const std::string& path)
{
    for (pending_temporary& slot : pending) {
        int expected = 2;
        if (slot.state.load() == 2 && path == slot.path && slot.state.compare_exchange_strong(expected, 1))
            slot.state.store(0);
    }
}

bool is_symbolic_link(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash + 1);
}

// The path a chain of symbolic links ends at (the path itself when it is no
// link); a link may point at a name that does not exist yet.
std::string follow_links(std::string path)
{
    for (int hop = 0; hop < 40 && is_symbolic_link(path); ++hop) {
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            break;
        target[n] = '\0';
        // a relative target is relative to the link's own folder
        path = target[0] == '/' ? std::string(target) : folder_of(path) + target;
    }
    return path;
}

// A FIFO, a device, a terminal, or the very file standard output or standard
// error goes to (FILE_NAME /dev/stdout with output redirected to a file).
bool is_written_straight_into(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    for (int fd : {1, 2}) {
        struct stat stream;
        if (fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino)
            return true;
    }
    return false;
}

} // namespace

bool output_file::open(const std::string& path)
{
    discard();
    write_failed_ = false;
    error_ = 0;
    // what cannot or must not be replaced gets the bytes
    if (is_written_straight_into(path)) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            error_ = errno;
        return file_ != nullptr;
    }
    final_path_ = follow_links(path);
    // ".NAME.partial-N" beside the final name, created exclusively, so that a
    // file that happens to have such a name is never touched
    const std::string folder = folder_of(final_path_);
    const std::string stem = folder + "." + final_path_.substr(folder.size()) + ".partial-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(attempt);
        file_ = std::fopen(candidate.c_str(), "wbx");
        if (file_ != nullptr) {
            temporary_path_ = candidate;
            remember_temporary(temporary_path_);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error_ = errno;
    return false;
}

bool output_file::write(const void* bytes, std::size_t n)
{
    if (file_ == nullptr || write_failed_)
        return false;
    // nothing to write: no call, since bytes may be null
    if (n == 0)
        return true;
    if (std::fwrite(bytes, 1, n, file_) != n) {
        write_failed_ = true;
        error_ = errno;
    }
    return !write_failed_;
}

bool output_file::commit()
{
    if (file_ == nullptr)
        return false;
    // buffered bytes that cannot be written out show up only here
    std::FILE* f = file_;
    file_ = nullptr;
    bool written = !write_failed_ && std::fflush(f) == 0 && std::ferror(f) == 0;
    if (!written && error_ == 0)
        error_ = errno;
    if (std::fclose(f) != 0 && written) {
        written = false;
        error_ = errno;
    }
    if (!written) {
        discard();
        return false;
    }
    if (temporary_path_.empty())
        return true;
    // forgotten first: once renamed, the name may be another run's temporary
    const std::string temporary = temporary_path_;
    forget_temporary();
    if (std::rename(temporary.c_str(), final_path_.c_str()) != 0) {
        error_ = errno;
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void output_file::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_path_.empty())
        unlink(temporary_path_.c_str());
    forget_temporary();
}

void output_file::forget_temporary()
{
    if (!temporary_path_.empty())
        forget_path(temporary_path_);
    temporary_path_.clear();
}

void remove_pending_temporaries()
{
    for (pending_temporary& slot : pending)
        if (slot.state.load() == 2)
            unlink(slot.path);
}

} // namespace lumivex
