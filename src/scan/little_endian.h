// Little-endian numbers and texts in a byte string: the layout of the files
// that pass a render's work from one process to another (band files, the
// state of a render that can be continued).
#pragma once

#include "base/statistics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace lumivex {

// Little-endian numbers and texts appended to a byte string.
class byte_writer {
public:
    std::string bytes;

    void u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void real(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void text(const std::string& s)
    {
        u64(s.size());
        bytes += s;
    }
    void raw(const void* data, std::size_t n) { bytes.append(static_cast<const char*>(data), n); }

private:
    void little(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
    }
};

// The same read back; once a read runs past the end every later one fails too.
class byte_reader {
public:
    byte_reader(const char* data, std::size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    bool at_end() const { return at_ == size_; }

    uint8_t u8() { return static_cast<uint8_t>(little(1)); }
    uint16_t u16() { return static_cast<uint16_t>(little(2)); }
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    uint64_t u64() { return little(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double real()
    {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string text()
    {
        const uint64_t n = u64();
        if (!take(n))
            return {};
        return std::string(data_ + at_ - n, n);
    }
    bool raw(void* out, std::size_t n)
    {
        if (!take(n))
            return false;
        std::memcpy(out, data_ + at_ - n, n);
        return true;
    }

private:
    bool take(uint64_t n)
    {
        if (!ok_ || n > size_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += n;
        return true;
    }
    uint64_t little(int n)
    {
        if (!take(static_cast<uint64_t>(n)))
            return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(data_[at_ - n + i])) << (8 * i);
        return v;
    }

    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The seven counters, in the order of their fields.
inline void write_counters(byte_writer& w, const statistics& s)
{
    for (int64_t v : {s.stat_object_hits, s.stat_primary_rays, s.stat_lamp_rays, s.stat_secondary_rays,
                      s.stat_bbox_hits, s.stat_intersect_tests, s.stat_pattern_checks})
        w.i64(v);
}

inline statistics read_counters(byte_reader& r)
{
    statistics s;
    for (int64_t* v : {&s.stat_object_hits, &s.stat_primary_rays, &s.stat_lamp_rays, &s.stat_secondary_rays,
                       &s.stat_bbox_hits, &s.stat_intersect_tests, &s.stat_pattern_checks})
        *v = r.i64();
    return s;
}

} // namespace lumivex
