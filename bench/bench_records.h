// Records built by hand for the micro benchmarks.
#pragma once

#include "geometry/object.h"

namespace lumivex::bench {

inline object make_ray(vector origin, vector direction)
{
    object r{};
    r.type = RAY;
    r.loc = origin;
    r.vect1 = direction;
    return r;
}

} // namespace lumivex::bench
