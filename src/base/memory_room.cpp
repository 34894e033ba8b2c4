#include "base/memory_room.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace lumivex {

namespace {

std::size_t physical_memory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return SIZE_MAX;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

// MemAvailable of /proc/meminfo, in bytes.
std::size_t available_memory(const std::string& root)
{
    std::ifstream meminfo(root + "/proc/meminfo");
    std::string key;
    std::size_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return SIZE_MAX;
}

// A number of bytes in a control group file, or SIZE_MAX ("max", or none).
std::size_t cgroup_value(const std::string& path)
{
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text == "max")
        return SIZE_MAX;
    try {
        return static_cast<std::size_t>(std::stoull(text));
    } catch (...) {
        return SIZE_MAX;
    }
}

// Where a control group hierarchy keeps its memory limit and use.
struct memory_controller {
    const char* mount;
    const char* limit;
    const char* usage;
};

// The room left under the limit of group and of every group above it; the
// mount may show the group's own folder at its root (a container's view).
std::size_t room_under(const std::string& root, const memory_controller& c, std::string group)
{
    std::size_t room = SIZE_MAX;
    for (;;) {
        const std::string folder = root + c.mount + (group == "/" ? std::string() : group);
        const std::size_t most = cgroup_value(folder + "/" + c.limit);
        if (most != SIZE_MAX) {
            const std::size_t used = cgroup_value(folder + "/" + c.usage);
            room = std::min(room, used == SIZE_MAX ? most : most - std::min(most, used));
        }
        if (group == "/" || group.empty())
            return room;
        const std::size_t slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

// The room left in this process's control group: version 2 ("0::PATH") or
// the memory controller of version 1 ("N:memory:PATH").
std::size_t cgroup_room(const std::string& root)
{
    static constexpr memory_controller unified{"/sys/fs/cgroup", "memory.max", "memory.current"};
    static constexpr memory_controller memory_v1{"/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                                 "memory.usage_in_bytes"};
    std::ifstream membership(root + "/proc/self/cgroup");
    std::string line;
    std::size_t room = SIZE_MAX;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) == 0)
            room = std::min(room, room_under(root, unified, line.substr(3)));
        const std::size_t mark = line.find(":memory:");
        if (mark != std::string::npos)
            room = std::min(room, room_under(root, memory_v1, line.substr(mark + 8)));
    }
    return room;
}

} // namespace

std::size_t memory_room() { return memory_room_below(""); }

std::size_t memory_room_below(const std::string& root)
{
    std::size_t room = std::min({physical_memory(), available_memory(root), cgroup_room(root)});
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            room = std::min<std::size_t>(room, limit.rlim_cur);
    }
    return room;
}

} // namespace lumivex
