#include "tools/import_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace lumivex {

namespace {

// A 3 by 3 matrix, rows first.
struct matrix {
    double m[3][3];

    vector apply(const vector& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
};

matrix product(const matrix& a, const matrix& b)
{
    matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    return out;
}

constexpr matrix identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// +z up becomes +y up: (x, y, z) → (x, z, −y), a quarter turn about x.
constexpr matrix z_up_to_y_up{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};

matrix turn(int axis, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    switch (axis) {
    case 0: return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    case 1: return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    default: return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    }
}

// The model's own orientation in the scene: the up axis, then the turns.
matrix orientation(const placement& where)
{
    matrix m = where.up == 'z' ? z_up_to_y_up : identity;
    m = product(turn(0, where.rotate.x), m);
    m = product(turn(1, where.rotate.y), m);
    return product(turn(2, where.rotate.z), m);
}

bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Only the corners that faces use: a file may hold stray vertices.
template <typename Visit>
void for_each_used_corner(const mesh_model& model, Visit visit)
{
    std::vector<bool> used(model.positions.size(), false);
    for (const model_face& face : model.faces)
        for (uint32_t corner : face.corner)
            used[corner] = true;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i])
            visit(i);
}

} // namespace

model_bounds bounds_of(const mesh_model& model)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    model_bounds b{{inf, inf, inf}, {-inf, -inf, -inf}};
    for_each_used_corner(model, [&](std::size_t i) {
        const vector& p = model.positions[i];
        b.lower = {std::min(b.lower.x, p.x), std::min(b.lower.y, p.y), std::min(b.lower.z, p.z)};
        b.upper = {std::max(b.upper.x, p.x), std::max(b.upper.y, p.y), std::max(b.upper.z, p.z)};
    });
    return b;
}

void place_model(mesh_model& model, const placement& where, const std::string& path)
{
    const matrix turned = orientation(where);
    for (vector& p : model.positions)
        p = turned.apply(p);
    // the normals of a turn are turned alike; a negative scale mirrors the
    // model through its origin, which turns every normal round too
    const double sense = where.scale < 0.0 ? -1.0 : 1.0;
    for (vector& n : model.normals) {
        n = turned.apply(n);
        vec_scale(n, sense);
    }
    // the fit: the largest side becomes the size, the box's centre moves to
    // the origin in x and z and its bottom to y = 0
    double factor = where.scale;
    vector shift = where.translate;
    if (where.fit) {
        const model_bounds b = bounds_of(model);
        const double largest = std::max({b.upper.x - b.lower.x, b.upper.y - b.lower.y, b.upper.z - b.lower.z});
        const double fit = largest > 0.0 ? *where.fit / largest : 1.0;
        const vector anchor{(b.lower.x + b.upper.x) / 2.0, b.lower.y, (b.lower.z + b.upper.z) / 2.0};
        for (vector& p : model.positions)
            p = {(p.x - anchor.x) * fit, (p.y - anchor.y) * fit, (p.z - anchor.z) * fit};
    }
    for (vector& p : model.positions)
        p = {p.x * factor + shift.x, p.y * factor + shift.y, p.z * factor + shift.z};
    for_each_used_corner(model, [&](std::size_t i) {
        if (!finite(model.positions[i]))
            throw import_error(path + ": placed as asked, a vertex has a coordinate that is not finite");
    });
}

} // namespace lumivex
