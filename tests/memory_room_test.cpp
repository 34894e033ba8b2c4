// The memory a run may still take: the system's available memory, a
// container's limit less what the container uses, the process's limits.
#include "base/memory_room.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace lumivex {
namespace {

namespace fs = std::filesystem;

// A small tree of the system's files: path below the root → contents.
class fake_system {
public:
    explicit fake_system(const std::map<std::string, std::string>& files)
    {
        std::string pattern = (fs::temp_directory_path() / "lumivex-memory-XXXXXX").string();
        // mkdtemp overwrites the X's in the string's own buffer and returns null on failure, so an
        // empty root_ stands for a directory that could not be made.
        root_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        for (const auto& [path, text] : files) {
            // An ofstream creates no directories, so the parents come first. The temporary stream
            // closes at the end of its statement, so the text can be read as soon as the
            // constructor returns.
            fs::create_directories((fs::path(root_) / path).parent_path());
            std::ofstream(fs::path(root_) / path) << text;
        }
    }
    ~fake_system()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

constexpr std::size_t mb = std::size_t{1} << 20;

TEST(MemoryRoom, the_smallest_of_the_available_memory_and_a_control_groups_room)
{
    // The three fields differ widely, so reading the wrong one shows: only MemAvailable gives
    // 2097152 / 1024 = 2048 MiB.
    const std::string meminfo = "MemTotal: 8000000 kB\nMemFree: 100 kB\nMemAvailable: 2097152 kB\n";   // 2 GiB
    struct room_case {
        const char* what;
        std::map<std::string, std::string> files;
        std::size_t room;
    };
    // A group's room is its limit less its use: 805306368 - 268435456 bytes is 768 - 256 = 512
    // MiB, which wins over the 2048 available. In the nested case "max" sets no limit, so the 300
    // MiB come from the parent. In the last case 1000 - 5000 would wrap around in unsigned
    // arithmetic, and the room must be 0.
    const room_case cases[] = {
        {"no control group limit", {{"proc/meminfo", meminfo}, {"proc/self/cgroup", "0::/\n"}}, 2048 * mb},
        {"a container's memory.max, less what it uses",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/job\n"},
          {"sys/fs/cgroup/job/memory.max", "805306368\n"},
          {"sys/fs/cgroup/job/memory.current", "268435456\n"}},
         512 * mb},
        {"a limit of the group above",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/farm/job\n"},
          {"sys/fs/cgroup/farm/job/memory.max", "max\n"},
          {"sys/fs/cgroup/farm/memory.max", "314572800\n"},
          {"sys/fs/cgroup/farm/memory.current", "0\n"}},
         300 * mb},
        {"the group seen at the root of its own mount (a container's view)",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/\n"},
          {"sys/fs/cgroup/memory.max", "104857600\n"},
          {"sys/fs/cgroup/memory.current", "52428800\n"}},
         50 * mb},
        {"the memory controller of the first version",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/job\n1:cpu:/\n"},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "209715200\n"},
          {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "104857600\n"}},
         100 * mb},
        {"a group already over its limit",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/job\n"},
          {"sys/fs/cgroup/job/memory.max", "1000\n"},
          {"sys/fs/cgroup/job/memory.current", "5000\n"}},
         0},
    };
    for (const room_case& c : cases) {
        // A fresh tree for each case keeps one case's limit files from reaching the next.
        const fake_system system(c.files);
        ASSERT_FALSE(system.root().empty());
        EXPECT_EQ(memory_room_below(system.root()), c.room) << c.what;
    }
}

} // namespace
} // namespace lumivex
