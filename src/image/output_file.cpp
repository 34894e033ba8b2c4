#include "image/output_file.h"

#include "image/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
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

// Threads inside a step that the table does not describe yet or any more,
// a signal that came meanwhile, and whether some thread has begun to end the
// process (it then removes what the table holds, so no step may start after it).
std::atomic<int> threads_in_window{0};
std::atomic<int> postponed_signal{0};
std::atomic<bool> process_ending{false};

// A thread that would start a step while another ends the process: it must not
// make a file the ending would miss, so it waits for the end with the step undone.
[[noreturn]] void wait_for_the_end()
{
    for (;;)
        pause();
}

// Creating a temporary up to its entry in the table, and its rename up to
// leaving the table: the ending signals wait on this thread, and on any other
// one the handler postpones them.
class signal_window {
public:
    signal_window()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&ending, s);
        pthread_sigmask(SIG_BLOCK, &ending, &previous_);
        ++threads_in_window;
        // counted first, then looked: an ending thread either sees this step
        // and waits for it, or this step sees the ending and never starts
        if (process_ending.load()) {
            --threads_in_window;
            wait_for_the_end();
        }
    }
    ~signal_window()
    {
        --threads_in_window;
        const int postponed = postponed_signal.exchange(0);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        if (postponed != 0)
            end_by_signal(postponed);
    }
    signal_window(const signal_window&) = delete;
    signal_window& operator=(const signal_window&) = delete;

private:
    sigset_t previous_;
};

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


// The mode a new file gets: that of the file it replaces, less the set-user
// and set-group bits, or what the umask leaves of 0666 for a new name.
struct replaced_file {
    bool exists = false;
    struct stat st {};
};

replaced_file look_at_replaced(const std::string& path)
{
    replaced_file old;
    old.exists = stat(path.c_str(), &old.st) == 0 && S_ISREG(old.st.st_mode);
    return old;
}

// The owner and group where the system allows (the group alone where only
// that is), then the mode, which a change of owner may have cleared.
void take_over_attributes(int fd, const replaced_file& old)
{
    if (!old.exists)
        return;
    if (old.st.st_uid != geteuid() || old.st.st_gid != getegid()) {
        // where neither is allowed the new file stays the writer's own
        const bool kept = fchown(fd, old.st.st_uid, old.st.st_gid) == 0 ||
                          fchown(fd, static_cast<uid_t>(-1), old.st.st_gid) == 0;
        static_cast<void>(kept);
    }
    fchmod(fd, old.st.st_mode & 0777);
}

// The rename on disk: a system crash after it still finds the folder naming
// the new file.  A folder that cannot be synced is no failure of the run.
void sync_folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// How many bytes a temporary takes before they are sent on to the disk, and
// the buffer they pass through on the way.
constexpr std::size_t write_behind_step = std::size_t{1} << 20;
constexpr std::size_t temporary_buffer_bytes = std::size_t{1} << 18;

// Writing back bytes already handed to the system, without waiting for it:
// only a head start for the sync, so a system that refuses is no failure.
void start_writeback(int fd, std::size_t from, std::size_t n)
{
#ifdef __linux__
    const int ignored = sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    static_cast<void>(ignored);
#else
    static_cast<void>(fd);
    static_cast<void>(from);
    static_cast<void>(n);
#endif
}

// The cached pages of the file the rename will replace, dropped now rather
// than by the rename at the end of the run; its bytes are not touched.  Only
// the very file seen when the temporary was made, and only a regular one.
void drop_cached_pages(const std::string& path, dev_t device, ino_t inode)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode)
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// The replaced file's cached pages dropped on a job: dropping them takes
// milliseconds, during which a writer would hold up every thread that traces
// ahead of it.  False when there are no jobs, or they refuse it, or the job
// cannot be made: the writer then drops them itself.  The job holds its own
// copy of what it needs, so it may run at any time, even after the commit.
bool offer_page_drop(job_runner* jobs, const std::string& path, dev_t device, ino_t inode)
{
    if (jobs == nullptr)
        return false;
    try {
        return jobs->offer([path, device, inode] { drop_cached_pages(path, device, inode); });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The bytes on disk before the rename; a file system that cannot sync such a
// file says EINVAL, and that is no failure.
bool synced(std::FILE* f)
{
    return fsync(fileno(f)) == 0 || errno == EINVAL;
}

} // namespace

bool output_file::open(const std::string& path, job_runner* jobs)
{
    discard();
    write_failed_ = false;
    error_ = 0;
    // no file name (FILE_NAME at the end of the scene, a path ending in "/"):
    // refused here, as opening it would be, before any row is traced
    if (path.empty() || path.back() == '/') {
        error_ = path.empty() ? ENOENT : EISDIR;
        return false;
    }
    // what cannot or must not be replaced gets the bytes
    if (is_written_straight_into(path)) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            error_ = errno;
        return file_ != nullptr;
    }
    final_path_ = follow_links(path);
    const std::string stem = temporary_stem(final_path_);
    // what killed runs left: all but the newest go, so that they never pile up
    sweep_stale_temporaries(stem, true);
    const replaced_file old = look_at_replaced(final_path_);
    signal_window window;
    const locked_temporary temporary = create_locked_temporary(stem, old.exists ? old.st.st_mode & 0777 : 0666);
    if (temporary.fd < 0) {
        error_ = errno;
        return false;
    }
    take_over_attributes(temporary.fd, old);
    file_ = fdopen(temporary.fd, "wb");
    if (file_ == nullptr) {
        error_ = errno;
        unlink(temporary.path.c_str());
        close(temporary.fd);
        return false;
    }
    temporary_path_ = temporary.path;
    remember_temporary(temporary_path_);
    // rows are written in pieces far smaller than the steps sent to the disk
    std::setvbuf(file_, nullptr, _IOFBF, temporary_buffer_bytes);
    written_ = 0;
    sent_ = 0;
    replaced_device_ = old.st.st_dev;
    replaced_inode_ = old.st.st_ino;
    drop_pending_ = old.exists && !offer_page_drop(jobs, final_path_, old.st.st_dev, old.st.st_ino);
    return true;
}

bool output_file::open_standard_output()
{
    discard();
    write_failed_ = false;
    error_ = 0;
    // a descriptor of its own: closing the image leaves descriptor 1 open
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0)
        file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error_ = errno;
        if (fd >= 0)
            close(fd);
        return false;
    }
    return true;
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
        return false;
    }
    written_ += n;
    if (!temporary_path_.empty() && written_ - sent_ >= write_behind_step)
        write_behind();
    return !write_failed_;
}

// What the temporary holds so far, sent on to the disk while the rows go on;
// the first time, the file it will replace leaves the page cache too, unless
// a job has seen to it.
void output_file::write_behind()
{
    if (std::fflush(file_) != 0) {
        write_failed_ = true;
        error_ = errno;
        return;
    }
    start_writeback(fileno(file_), sent_, written_ - sent_);
    if (sent_ == 0 && drop_pending_)
        drop_cached_pages(final_path_, replaced_device_, replaced_inode_);
    sent_ = written_;
}

bool output_file::commit()
{
    if (file_ == nullptr)
        return false;
    if (temporary_path_.empty())
        return close_straight_into();
    // buffered bytes that cannot be written out show up only here
    if (write_failed_ || std::fflush(file_) != 0 || std::ferror(file_) != 0 || !synced(file_)) {
        if (error_ == 0)
            error_ = errno;
        discard();
        return false;
    }
    // renamed while still open and so locked: no sweep takes it for stale
    {
        signal_window window;
        if (std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
            error_ = errno;
            remove_temporary();
            return false;
        }
        // once renamed, the name may be another run's temporary
        forget_temporary();
    }
    // flushed and synced already: nothing is left to fail
    std::fclose(file_);
    file_ = nullptr;
    sync_folder_of(final_path_);
    // the complete image supersedes what a killed run left of it
    sweep_stale_temporaries(temporary_stem(final_path_), false);
    return true;
}

bool output_file::close_straight_into()
{
    std::FILE* f = file_;
    file_ = nullptr;
    bool written = !write_failed_ && std::fflush(f) == 0 && std::ferror(f) == 0;
    if (!written && error_ == 0)
        error_ = errno;
    if (std::fclose(f) != 0 && written) {
        written = false;
        error_ = errno;
    }
    return written;
}

void output_file::discard()
{
    signal_window window;
    remove_temporary();
}

// Removed while still open and locked, then left out of the table; callers
// hold a signal window.
void output_file::remove_temporary()
{
    if (!temporary_path_.empty())
        unlink(temporary_path_.c_str());
    forget_temporary();
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void output_file::forget_temporary()
{
    if (!temporary_path_.empty())
        forget_path(temporary_path_);
    temporary_path_.clear();
}

std::string stale_temporary(const std::string& path)
{
    return newest_stale_temporary(temporary_stem(follow_links(path)));
}

bool postpone_signal(int signal_number)
{
    postponed_signal.store(signal_number);
    return threads_in_window.load() > 0;
}

void end_by_signal(int signal_number)
{
    // steps under way on other threads finish first, so that the table holds
    // the temporary they create and no longer the one they put in place; a
    // step takes microseconds, and one held up for a second (by a lock this
    // interrupted thread holds) is not waited for
    process_ending.store(true);
    const timespec a_moment{0, 1000000};
    for (int waited = 0; threads_in_window.load() > 0 && waited < 1000; ++waited)
        nanosleep(&a_moment, nullptr);
    remove_pending_temporaries();
    std::signal(signal_number, SIG_DFL);
    // not blocked on this thread: the default action ends the process here
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal_number);
    _exit(128 + signal_number);
}

void remove_pending_temporaries()
{
    for (pending_temporary& slot : pending)
        if (slot.state.load() == 2)
            unlink(slot.path);
}

} // namespace lumivex
