#include "image/temporary_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumivex {

namespace {

constexpr const char* partial_mark = ".partial-";
// numbers 0 to 99: a folder with more live runs of one name refuses the next
constexpr int most_temporaries = 100;
constexpr std::size_t number_bytes = 2;

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::size_t longest_name_in(const std::string& folder)
{
    const long most = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? static_cast<std::size_t>(most) : 255;
}

// FNV-1a: names that share the prefix kept still get stems of their own.
std::string name_hash(const std::string& name)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A name of the stem's and a number, nothing else.
bool is_temporary_of(const std::string& entry, const std::string& stem_name)
{
    if (entry.size() <= stem_name.size() || entry.compare(0, stem_name.size(), stem_name) != 0)
        return false;
    for (std::size_t i = stem_name.size(); i < entry.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9')
            return false;
    return true;
}

// A temporary nobody holds, opened and locked so that no run takes it while
// it is looked at.
struct stale_file {
    std::string path;
    struct timespec modified;
    int fd;
};

bool newer(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The last one written; stale.size() when there is none.
std::size_t index_of_newest(const std::vector<stale_file>& stale)
{
    std::size_t newest = stale.size();
    for (std::size_t i = 0; i < stale.size(); ++i)
        if (newest == stale.size() || newer(stale[i].modified, stale[newest].modified))
            newest = i;
    return newest;
}

std::vector<stale_file> lock_stale_temporaries(const std::string& stem)
{
    std::vector<stale_file> stale;
    const std::string folder = folder_of(stem);
    const std::string stem_name = stem.substr(folder.size());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return stale;
    while (const dirent* entry = readdir(dir)) {
        if (!is_temporary_of(entry->d_name, stem_name))
            continue;
        const std::string path = folder + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        // a live run holds its lock: the attempt fails at once
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale.push_back({path, st.st_mtim, fd});
        else
            close(fd);
    }
    closedir(dir);
    return stale;
}

// fd still the file that path names: a sweep may have removed it between its
// creation and its lock.
bool still_named(int fd, const std::string& path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int lock_waiting(int fd)
{
    int result;
    do
        result = flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

std::string temporary_stem(const std::string& destination)
{
    const std::string folder = folder_of(destination);
    const std::string name = destination.substr(folder.size());
    const std::size_t longest = longest_name_in(folder);
    const std::size_t mark = std::char_traits<char>::length(partial_mark);
    if (1 + name.size() + mark + number_bytes <= longest)
        return folder + "." + name + partial_mark;
    // as much of the name as fits beside the hash, not cutting a UTF-8 character
    const std::string hash = name_hash(name);
    const std::size_t fixed = 1 + 1 + hash.size() + mark + number_bytes;
    std::size_t kept = longest > fixed ? longest - fixed : 0;
    if (kept > name.size())
        kept = name.size();
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xc0) == 0x80)
        --kept;
    return folder + "." + name.substr(0, kept) + "~" + hash + partial_mark;
}

locked_temporary create_locked_temporary(const std::string& stem, mode_t mode)
{
    for (int number = 0; number < most_temporaries; ++number) {
        const std::string path = stem + std::to_string(number);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (lock_waiting(fd) == 0 && still_named(fd, path))
            return {fd, path};
        // swept away before the lock was had: another number
        const int reason = errno;
        close(fd);
        errno = reason;
    }
    errno = EEXIST;
    return {};
}

void sweep_stale_temporaries(const std::string& stem, bool keep_newest)
{
    std::vector<stale_file> stale = lock_stale_temporaries(stem);
    const std::size_t newest = keep_newest ? index_of_newest(stale) : stale.size();
    // removed while still locked, so that no run takes one half way
    for (std::size_t i = 0; i < stale.size(); ++i) {
        if (i != newest)
            unlink(stale[i].path.c_str());
        close(stale[i].fd);
    }
}

std::string newest_stale_temporary(const std::string& stem)
{
    std::vector<stale_file> stale = lock_stale_temporaries(stem);
    const std::size_t newest = index_of_newest(stale);
    std::string path = newest < stale.size() ? stale[newest].path : "";
    for (const stale_file& s : stale)
        close(s.fd);
    return path;
}

} // namespace lumivex
