// Reading scene text into a fresh global record, for the reader's tests.
#pragma once

#include "base/report.h"
#include "scene/record_arena.h"
#include "scene/scene_reader.h"
#include "scene/settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace lumivex::testing {

struct scene_text {
    scene_text() { set_defaults(g); }

    void read(const std::string& text)
    {
        std::istringstream in(text);
        read_scene(g, arena, in, warnings);
    }

    // The fatal stop that reading the text ends with (a test failure if none).
    fatal_stop read_fatal(const std::string& text)
    {
        const fatal_stop stop = fatal_of([&] { read(text); });
        if (stop.location == 0)
            ADD_FAILURE() << "no fatal error for: " << text;
        return stop;
    }

    global_info g;
    record_arena arena;
    std::ostringstream warnings;
};

using reals = std::vector<double>;
using components = std::vector<int>;

inline reals values_of(const vector& v) { return {v.x, v.y, v.z}; }

// A scene that must stop with this fatal kind and location.  Each reader's
// test file instantiates statement_failure with its own table of cases.
struct failure_case {
    std::string text;
    int kind;
    int location;

    friend void PrintTo(const failure_case& c, std::ostream* os) { *os << printable(c.text); }
};

class statement_failure : public ::testing::TestWithParam<failure_case>, protected scene_text {};
inline components values_of(const color_info& c) { return {c.red, c.green, c.blue}; }

} // namespace lumivex::testing
