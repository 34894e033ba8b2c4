// Storage for the records of one run: objects, patterns and names are taken
// from here one by one and all released together when the run ends.
#pragma once

#include "base/job_runner.h"

#include <cstddef>
#include <new>

namespace lumivex {

// The arena holds at most a set number of bytes: by default half of what the
// process may still take when the run starts (see base/memory_room.h: the
// memory available, a container's limit, the process's own limits).  Copies of copies multiply a few kilobytes
// of scene into any size; past the bound the run stops with fatal 806 before
// the machine runs out of memory.
// Every piece is aligned for the records it holds (doubles and pointers),
// not for the widest type: a million records would waste eight bytes each.
constexpr std::size_t record_alignment = alignof(double) > alignof(void*) ? alignof(double) : alignof(void*);

class record_arena {
public:
    // limit_bytes 0: the machine's bound
    explicit record_arena(std::size_t limit_bytes = 0);
    record_arena(const record_arena&) = delete;
    record_arena& operator=(const record_arena&) = delete;
    ~record_arena();

    // Zeroed storage for one record, or nullptr when memory is exhausted
    // (the caller reports it with its own location).  Storage past the
    // arena's bound is fatal 806.
    void* allocate(std::size_t bytes);

    // While a scene is read: once the records take a few megabytes, chunks
    // are large and made one ahead, and a job of jobs puts the next one's
    // pages in place, so that the reading does not stop at a page fault
    // every few records.  Null ends it and lets go of the chunk made ahead;
    // every job must have ended by then.
    void fault_ahead(job_runner* jobs);

    template <typename T>
    T* make()
    {
        static_assert(alignof(T) <= record_alignment);
        void* storage = allocate(sizeof(T));
        return storage == nullptr ? nullptr : new (storage) T{};
    }

private:
    struct chunk {
        chunk* previous;
        std::size_t used;
        std::size_t size;
    };
    bool take_ready_chunk(std::size_t bytes);
    void make_ready_chunk();

    chunk* current_ = nullptr;
    chunk* ready_ = nullptr;      // a large chunk made ahead
    job_runner* jobs_ = nullptr;
    std::size_t limit_bytes_;
    std::size_t held_bytes_ = 0;
};

// Half of memory_room().
std::size_t machine_record_limit();

} // namespace lumivex
