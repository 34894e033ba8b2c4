#include "scene/record_arena.h"

#include "base/memory_room.h"
#include "base/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace lumivex {

namespace {
constexpr std::size_t chunk_bytes = 64 * 1024;

std::size_t round_up(std::size_t n) { return (n + record_alignment - 1) / record_alignment * record_alignment; }

// Chunks made ahead: large enough that their pages are put in place in one
// call, small enough that the one made ahead adds little to a small scene's
// peak; taken once the records hold one of them.
constexpr std::size_t large_chunk_bytes = std::size_t{4} << 20;
constexpr std::size_t large_chunks_from = large_chunk_bytes;

// Advises the system of the whole pages inside the room; the pages it cuts
// into at either end are left as they are.
void advise_whole_pages(void* room, std::size_t bytes, int advice)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(room) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(room) + bytes) / page * page;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// The pages of the room as if written, their contents untouched, so that
// this may run while the room's first bytes are written elsewhere.  Only a
// hint: without it the pages come with their first writes.
void put_pages_in_place(void* room, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    advise_whole_pages(room, bytes, MADV_POPULATE_WRITE);
#else
    (void)room;
    (void)bytes;
#endif
}

// The whole pages of the room back to the system, which gives zeroed ones
// when they are next written.
void let_go_of_pages(char* room, std::size_t bytes) { advise_whole_pages(room, bytes, MADV_DONTNEED); }
} // namespace

std::size_t machine_record_limit() { return memory_room() / 2; }

record_arena::record_arena(std::size_t limit_bytes)
    : limit_bytes_(limit_bytes != 0 ? limit_bytes : machine_record_limit())
{
}

record_arena::~record_arena()
{
    std::free(ready_);
    while (current_ != nullptr) {
        chunk* previous = current_->previous;
        std::free(current_);
        current_ = previous;
    }
}

void record_arena::fault_ahead(job_runner* jobs)
{
    jobs_ = jobs;
    if (jobs_ != nullptr)
        return;
    if (ready_ != nullptr) {
        held_bytes_ -= large_chunk_bytes;
        std::free(ready_);
        ready_ = nullptr;
    }
    // the pages put in place past the current chunk's records go back; they
    // read as zeros again when taken
    if (current_ != nullptr && current_->size + round_up(sizeof(chunk)) == large_chunk_bytes)
        let_go_of_pages(reinterpret_cast<char*>(current_) + round_up(sizeof(chunk)) + current_->used,
                        current_->size - current_->used);
}

// A large chunk made ahead, counted with the records' bytes from then on;
// none where the bound leaves no room for it.
void record_arena::make_ready_chunk()
{
    if (large_chunk_bytes > limit_bytes_ - std::min(held_bytes_, limit_bytes_))
        return;
    void* raw = std::malloc(large_chunk_bytes);
    if (raw == nullptr)
        return;
    held_bytes_ += large_chunk_bytes;
    ready_ = static_cast<chunk*>(raw);
    ready_->previous = nullptr;
    ready_->used = 0;
    ready_->size = large_chunk_bytes - round_up(sizeof(chunk));
    jobs_->offer([raw] { put_pages_in_place(raw, large_chunk_bytes); });
}

// The chunk made ahead becomes the current one, and the next is made ahead;
// false where the records are still few or none was made.
bool record_arena::take_ready_chunk(std::size_t bytes)
{
    if (jobs_ != nullptr && ready_ == nullptr && held_bytes_ >= large_chunks_from)
        make_ready_chunk();
    if (ready_ == nullptr || bytes > ready_->size)
        return false;
    ready_->previous = current_;
    current_ = ready_;
    ready_ = nullptr;
    if (jobs_ != nullptr)
        make_ready_chunk();
    return true;
}

void* record_arena::allocate(std::size_t bytes)
{
    const std::size_t header = round_up(sizeof(chunk));
    bytes = round_up(bytes == 0 ? 1 : bytes);
    if ((current_ == nullptr || current_->used + bytes > current_->size) && !take_ready_chunk(bytes)) {
        const std::size_t size = bytes > chunk_bytes ? bytes : chunk_bytes;
        // the scene would grow past what the machine can hold
        if (header + size > limit_bytes_ - std::min(held_bytes_, limit_bytes_))
            fatal_error(error::records_too_large);
        void* raw = std::malloc(header + size);
        if (raw == nullptr)
            return nullptr;
        held_bytes_ += header + size;
        chunk* fresh = static_cast<chunk*>(raw);
        fresh->previous = current_;
        fresh->used = 0;
        fresh->size = size;
        current_ = fresh;
    }
    char* base = reinterpret_cast<char*>(current_) + header;
    void* result = base + current_->used;
    current_->used += bytes;
    std::memset(result, 0, bytes);
    return result;
}

} // namespace lumivex
