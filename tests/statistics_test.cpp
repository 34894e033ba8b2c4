// The work counters packed small, for keeping many of them.
#include "base/statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace lumivex {
namespace {

// The counters first, first·step + 1, and so on, wrapping in 64 bits.
statistics counters(int64_t first, uint64_t step)
{
    statistics s;
    uint64_t v = static_cast<uint64_t>(first);
    for (statistics_counter c : all_counters) {
        s.*c = static_cast<int64_t>(v);
        v = v * step + 1;
    }
    return s;
}

void expect_same(const statistics& a, const statistics& b)
{
    for (statistics_counter c : all_counters)
        EXPECT_EQ(a.*c, b.*c);
}

TEST(Statistics, packed_counters_read_back_exactly_one_record_after_another)
{
    const int64_t most = std::numeric_limits<int64_t>::max();
    const std::vector<statistics> records = {
        statistics{},
        counters(1, 1),                 // one byte each
        counters(127, 1),               // the largest of one byte, then 128: two
        counters(300, 7),               // up to a few million
        counters(most, 0),              // the largest count: nine bytes
        counters(-1, 1),                // never met, but kept exact
        counters(std::numeric_limits<int64_t>::min(), 0),
    };
    std::vector<uint8_t> packed;
    for (const statistics& s : records)
        pack_counters(packed, s);
    const uint8_t* at = packed.data();
    for (const statistics& s : records)
        expect_same(unpack_counters(at), s);
    EXPECT_EQ(at, packed.data() + packed.size());
}

TEST(Statistics, small_counts_pack_into_a_byte_each)
{
    std::vector<uint8_t> packed;
    pack_counters(packed, counters(5, 1));
    EXPECT_EQ(packed.size(), 7u);
    pack_counters(packed, counters(128, 1));
    EXPECT_EQ(packed.size(), 7u + 7u * 2u);
}

} // namespace
} // namespace lumivex
