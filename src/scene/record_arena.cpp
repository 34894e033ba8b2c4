#include "scene/record_arena.h"

#include "base/memory_room.h"
#include "base/report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lumivex {

namespace {
constexpr std::size_t chunk_bytes = 64 * 1024;

std::size_t round_up(std::size_t n) { return (n + record_alignment - 1) / record_alignment * record_alignment; }
} // namespace

std::size_t machine_record_limit() { return memory_room() / 2; }

record_arena::record_arena(std::size_t limit_bytes)
    : limit_bytes_(limit_bytes != 0 ? limit_bytes : machine_record_limit())
{
}

record_arena::~record_arena()
{
    while (current_ != nullptr) {
        chunk* previous = current_->previous;
        std::free(current_);
        current_ = previous;
    }
}

void* record_arena::allocate(std::size_t bytes)
{
    const std::size_t header = round_up(sizeof(chunk));
    bytes = round_up(bytes == 0 ? 1 : bytes);
    if (current_ == nullptr || current_->used + bytes > current_->size) {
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
