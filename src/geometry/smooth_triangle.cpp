#include "geometry/smooth_triangle.h"

#include "base/report.h"
#include "geometry/planar.h"

#include <cmath>

namespace lumivex {

namespace {

// The cosine above which a corner's normal is the face's own.
constexpr double flat_corner = 1.0 - 1e-12;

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

void lit_point(vector& out, const object& hit, const vector& point, const vector& facing)
{
    out = point;
    if (hit.type != SMOOTH_TRIANGLE)
        return;
    double u, v;
    planar_coords(hit, point, u, v, 1);
    const double weights[3] = {(1.0 - u) - v, u, v};
    vector corners[3] = {hit.loc, hit.loc, hit.loc};
    vec_add(corners[1], hit.loc, hit.vect1);
    vec_add(corners[2], hit.loc, hit.vect2);
    for (int c = 0; c < 3; ++c) {
        // the corner's tangent plane, on the side the ray came from; a corner
        // whose plane is the face's own lifts nothing (the point lies on it,
        // but for rounding)
        vector n = corner_normal(hit, c);
        if (std::fabs(vec_dot(n, hit.norm)) >= flat_corner)
            continue;
        if (vec_dot(n, facing) < 0.0)
            vec_negate(n, n);
        vector rel;
        vec_sub(rel, point, corners[c]);
        const double below = vec_dot(rel, n);
        if (below < 0.0) {
            const double lift = -(weights[c] * below);
            out = {out.x + lift * n.x, out.y + lift * n.y, out.z + lift * n.z};
        }
    }
    if (!(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z)))
        out = point;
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
