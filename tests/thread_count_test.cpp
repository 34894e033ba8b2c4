// The threads a run starts by default: as many as the CPUs it may use.
#include "app/thread_count.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace lumivex {
namespace {

TEST(DefaultThreadCount, follows_the_affinity_mask_not_the_core_count)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned limited = default_thread_count();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(limited, 1u);
    EXPECT_EQ(default_thread_count(), static_cast<unsigned>(CPU_COUNT(&before)));
}

} // namespace
} // namespace lumivex
