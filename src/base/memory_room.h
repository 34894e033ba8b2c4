// How much more memory the process may take before the system refuses it or
// its out-of-memory killer steps in.
#pragma once

#include <cstddef>
#include <string>

namespace lumivex {

// The smallest of: the memory the system has available (free, or held by
// caches it can drop), the room left under the memory.max of the process's
// control group (a container's limit), and the process's address-space and
// data limits; physical memory when nothing else can be read.
std::size_t memory_room();

// The same, with the system's files read below root: ROOT/proc/meminfo,
// ROOT/proc/self/cgroup and the groups under ROOT/sys/fs/cgroup.
std::size_t memory_room_below(const std::string& root);

} // namespace lumivex
