// The one test behind every table of failing statements (see scene_text.h).
#include "scene_text.h"

#include <gtest/gtest.h>

namespace lumivex::testing {

TEST_P(statement_failure, stops_at_the_statement_location)
{
    const fatal_stop stop = read_fatal(GetParam().text);
    EXPECT_EQ(stop.kind, GetParam().kind);
    EXPECT_EQ(stop.location, GetParam().location);
}

} // namespace lumivex::testing
