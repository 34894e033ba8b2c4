// Storage for the records of one run: objects, patterns and names are taken
// from here one by one and all released together when the run ends.
#pragma once

#include <cstddef>
#include <new>

namespace lumivex {

class record_arena {
public:
    record_arena() = default;
    record_arena(const record_arena&) = delete;
    record_arena& operator=(const record_arena&) = delete;
    ~record_arena();

    // Zeroed storage for one record, or nullptr when memory is exhausted
    // (the caller reports it with its own location).
    void* allocate(std::size_t bytes);

    template <typename T>
    T* make()
    {
        void* storage = allocate(sizeof(T));
        return storage == nullptr ? nullptr : new (storage) T{};
    }

private:
    struct chunk {
        chunk* previous;
        std::size_t used;
        std::size_t size;
    };
    chunk* current_ = nullptr;
};

} // namespace lumivex
