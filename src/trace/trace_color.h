// The colour of a ray while it is traced.
#pragma once

#include <cstdint>

namespace lumivex {

// 32-bit components, every addition saturating, so that bright lamps cannot
// wrap a channel.
struct trace_color {
    int32_t red;
    int32_t green;
    int32_t blue;
};

} // namespace lumivex
