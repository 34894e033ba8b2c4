// What the compact loops over many shapes of one kind share: the terms of
// the ray that every test reads, and the hits of one step of a loop.  Each
// kind's loop sits beside its own test (sphere.h, planar.h) and takes the
// same arithmetic from it, so that a loop finds exactly the record's hits.
#pragma once

#include "geometry/object.h"

#include <cstddef>
#include <cstdint>

namespace lumivex {

// Shapes tested per step: their results are found first, then taken in order.
constexpr std::size_t run_step = 32;

// What every test of one ray shares.
struct ray_terms {
    vector origin;
    vector direction;
    double four_a;   // 4·(d·d), as the sphere's discriminant forms it
    double two_a;    // d·d + d·d
};

inline ray_terms terms_of(const object& ray)
{
    const vector& d = ray.vect1;
    const double a = vec_dot(d, d);
    return {ray.loc, d, 4.0 * a, a + a};
}

// The hits of one step, in list order: where in the step, and how far; and
// where a shape stopped the step with a fault (the step's size if none).
struct step_hits {
    std::size_t count = 0;
    uint32_t index[run_step];
    double t[run_step];
    std::size_t fault = 0;
};

} // namespace lumivex
