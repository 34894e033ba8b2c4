#include "render/surface_patterns.h"

#include "driver/report.h"

namespace lumivex {

int16_t pattern_match(trace_context&, const object& o, const pattern* p, const vector&, surface_info* out,
                      double, double)
{
    if (p == nullptr) {
        if (out != nullptr)
            *out = o.attr;
        return 0;
    }
    // patterns on surfaces are not read yet, so no object carries one
    fatal_error(programmer_confusion, 9999);
}

} // namespace lumivex
