#include "geometry/smooth_triangle.h"

#include "base/report.h"
#include "geometry/planar.h"

#include <cmath>

namespace lumivex {

namespace {

bool usable(const vector& n)
{
    const bool finite = std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
    return finite && (n.x != 0.0 || n.y != 0.0 || n.z != 0.0);
}

} // namespace

const vector& corner_normal(const object& shape, int corner)
{
    return corner == 0 ? shape.vect3 : corner == 1 ? shape.lower : shape.upper;
}

vector& corner_normal(object& shape, int corner)
{
    return corner == 0 ? shape.vect3 : corner == 1 ? shape.lower : shape.upper;
}

void smooth_triangle_normal(vector& out, const object& shape, const vector& point)
{
    if (shape.type != SMOOTH_TRIANGLE)
        fatal_error(error::smooth_normal_not_smooth);
    // the point's weights: u toward loc + vect1, v toward loc + vect2
    double u, v;
    planar_coords(shape, point, u, v, 1);
    const double w = (1.0 - u) - v;
    const vector& n0 = corner_normal(shape, 0);
    const vector& n1 = corner_normal(shape, 1);
    const vector& n2 = corner_normal(shape, 2);
    out.x = (w * n0.x + u * n1.x) + v * n2.x;
    out.y = (w * n0.y + u * n1.y) + v * n2.y;
    out.z = (w * n0.z + u * n1.z) + v * n2.z;
    vec_normalise(out);
    if (!usable(out))
        out = shape.norm;
}

void smooth_triangle_scale(object& shape, const vector& factors)
{
    if (shape.type != SMOOTH_TRIANGLE)
        fatal_error(error::smooth_scale_not_smooth);
    vec_mul(shape.vect1, shape.vect1, factors);
    vec_mul(shape.vect2, shape.vect2, factors);
    vec_mul(shape.loc, shape.loc, factors);
    // a normal follows the inverse transpose of the stretch; its cofactors
    // need no division, so a zero factor leaves a flat triangle, not a fault
    const vector cofactors{factors.y * factors.z, factors.x * factors.z, factors.x * factors.y};
    for (int corner = 0; corner < 3; ++corner) {
        vector& n = corner_normal(shape, corner);
        vec_mul(n, n, cofactors);
        vec_normalise(n);
    }
}

} // namespace lumivex
