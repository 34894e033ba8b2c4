#include "scene/record_arena.h"

#include "base/report.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace lumivex {
namespace {

// Jobs run at once, on the thread that offers them.
class jobs_at_once : public job_runner {
public:
    bool offer(std::function<void()> job) override
    {
        job();
        ++offered;
        return true;
    }
    unsigned size() const override { return 1; }
    int offered = 0;
};

constexpr std::size_t record_bytes = 368;

// Takes count records, checks that each comes zeroed, and fills it; false
// when one did not come zeroed.
bool take_zeroed_records(record_arena& arena, std::size_t count, unsigned char fill,
                         std::vector<unsigned char*>& taken)
{
    for (std::size_t i = 0; i < count; ++i) {
        auto* record = static_cast<unsigned char*>(arena.allocate(record_bytes));
        if (record == nullptr || std::any_of(record, record + record_bytes, [](unsigned char b) { return b != 0; }))
            return false;
        std::memset(record, fill, record_bytes);
        taken.push_back(record);
    }
    return true;
}

bool holds(const std::vector<unsigned char*>& records, unsigned char fill)
{
    return std::all_of(records.begin(), records.end(), [&](const unsigned char* record) {
        return std::all_of(record, record + record_bytes, [&](unsigned char b) { return b == fill; });
    });
}

TEST(RecordArena, records_taken_while_pages_are_put_in_place_ahead_come_zeroed_and_stay)
{
    record_arena arena;
    jobs_at_once jobs;
    arena.fault_ahead(&jobs);
    // 40 MB of records: past the small chunks, through several made ahead
    std::vector<unsigned char*> first, then;
    EXPECT_TRUE(take_zeroed_records(arena, 110000, 0xa5, first));
    EXPECT_GT(jobs.offered, 2);
    // the chunk made ahead is let go, the current one's unused pages handed back
    arena.fault_ahead(nullptr);
    EXPECT_TRUE(take_zeroed_records(arena, 30000, 0x5a, then));
    EXPECT_TRUE(holds(first, 0xa5));
    EXPECT_TRUE(holds(then, 0x5a));
}

TEST(RecordArena, the_bound_holds_with_chunks_made_ahead)
{
    record_arena arena(std::size_t{20} << 20);
    jobs_at_once jobs;
    arena.fault_ahead(&jobs);
    std::vector<unsigned char*> taken;
    const fatal_stop stop = testing::fatal_of([&] { take_zeroed_records(arena, 100000, 1, taken); });
    EXPECT_EQ(stop.name, error::records_too_large);
    arena.fault_ahead(nullptr);
}

} // namespace
} // namespace lumivex
