/*
 * Computes normals from the positions of a model's faces, or drops them. smooth_normals first
 * takes each face's normal and corner angles, then groups the face corners by position, and last
 * sums, for each corner, the normals of its group that lie close enough to its own face's. Face
 * corners are numbered face * 3 + corner throughout, so the angles, the groups and the new normals
 * can be indexed alike. The corner indices of the faces must lie within positions, since nothing
 * here checks them.
 */
#include "tools/import_normals.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

namespace lumivex {

namespace {

// Corners at the same position, found by the exact bits of the position.
struct position_key {
    uint64_t bits[3];
    // Comparing bits keeps equality in step with the hash, even for a NaN, which as a double does
    // not equal itself.
    bool operator==(const position_key& other) const { return std::memcmp(bits, other.bits, sizeof bits) == 0; }
};

struct position_hash {
    std::size_t operator()(const position_key& k) const
    {
        uint64_t h = 1469598103934665603ull;
        for (uint64_t b : k.bits)
            h = (h ^ b) * 1099511628211ull;
        // A product carries differences upward only, and doubles such as 1.0 and 2.0 differ only
        // in high bits; the shift brings those down to where a bucket choice may look.
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

position_key key_of(const vector& p)
{
    // −0 and +0 are one position
    const double c[3] = {p.x + 0.0, p.y + 0.0, p.z + 0.0};
    position_key k{};
    std::memcpy(k.bits, c, sizeof c);
    return k;
}

// The angle of the face at one of its corners.
double corner_angle(const mesh_model& model, const model_face& face, int c)
{
    const vector& p = model.positions[face.corner[c]];
    vector a, b, cross;
    vec_sub(a, model.positions[face.corner[(c + 1) % 3]], p);
    vec_sub(b, model.positions[face.corner[(c + 2) % 3]], p);
    vec_cross(cross, a, b);
    // This needs no unit vectors and stays accurate near 0 and 180 degrees, where an arc cosine
    // loses digits.
    return std::atan2(std::sqrt(vec_dot(cross, cross)), vec_dot(a, b));
}

// The faces' corners grouped by position: the corners of group g are
// members[first[g]] to members[first[g + 1]], each a face number times 3
// plus the corner.
struct corner_groups {
    std::vector<uint32_t> group_of;   // per face corner
    std::vector<std::size_t> first;
    std::vector<uint32_t> members;
};

// Corner numbers take 32 bits, so a model may have at most 1431655765 faces.
corner_groups group_corners(const mesh_model& model)
{
    corner_groups g;
    std::unordered_map<position_key, uint32_t, position_hash> ids;
    g.group_of.resize(model.faces.size() * 3);
    for (std::size_t f = 0; f < model.faces.size(); ++f)
        for (int c = 0; c < 3; ++c) {
            // The size passed is the one before the insertion, so new positions are numbered 0, 1,
            // 2 in the order they first appear.
            const auto [it, fresh] =
                ids.try_emplace(key_of(model.positions[model.faces[f].corner[c]]), static_cast<uint32_t>(ids.size()));
            g.group_of[f * 3 + c] = it->second;
        }
    // counting sort of the corners by group
    g.first.assign(ids.size() + 1, 0);
    // Counting one place up lets the running sum give the starts: groups of 2, 3 and 1 corners
    // count as 0, 2, 3, 1 and sum to 0, 2, 5, 6.
    for (uint32_t group : g.group_of)
        ++g.first[group + 1];
    for (std::size_t i = 1; i < g.first.size(); ++i)
        g.first[i] += g.first[i - 1];
    // The copy is advanced as corners are placed, while first keeps the starts.
    std::vector<std::size_t> next(g.first.begin(), g.first.end() - 1);
    g.members.resize(g.group_of.size());
    for (std::size_t corner = 0; corner < g.group_of.size(); ++corner)
        g.members[next[g.group_of[corner]]++] = static_cast<uint32_t>(corner);
    return g;
}

} // namespace

vector face_normal(const mesh_model& model, const model_face& face)
{
    vector a, b, n;
    vec_sub(a, model.positions[face.corner[1]], model.positions[face.corner[0]]);
    vec_sub(b, model.positions[face.corner[2]], model.positions[face.corner[0]]);
    vec_cross(n, a, b);
    vec_normalise(n);
    return n;
}

void smooth_normals(mesh_model& model, double degrees)
{
    std::vector<vector> facing(model.faces.size());
    std::vector<double> angle(model.faces.size() * 3);
    for (std::size_t f = 0; f < model.faces.size(); ++f) {
        facing[f] = face_normal(model, model.faces[f]);
        for (int c = 0; c < 3; ++c)
            angle[f * 3 + c] = corner_angle(model, model.faces[f], c);
    }
    // a face always blends with itself, whatever rounding does to its dot product
    const double least_cosine = std::cos(degrees * std::numbers::pi / 180.0) - 1e-12;
    const corner_groups groups = group_corners(model);
    std::vector<vector> normals(model.faces.size() * 3);
    for (std::size_t corner = 0; corner < normals.size(); ++corner) {
        const vector& own = facing[corner / 3];
        const uint32_t g = groups.group_of[corner];
        vector sum{0.0, 0.0, 0.0};
        for (std::size_t m = groups.first[g]; m < groups.first[g + 1]; ++m) {
            const uint32_t other = groups.members[m];
            const vector& n = facing[other / 3];
            // With 60 degrees the limit is just under 0.5: faces 45 degrees apart (0.707) blend,
            // faces 90 degrees apart (0) do not.
            if (vec_dot(n, own) < least_cosine)
                continue;
            const double w = angle[other];
            sum = {sum.x + w * n.x, sum.y + w * n.y, sum.z + w * n.z};
        }
        // Only the direction counts, so the sum need not be divided by the weights.
        vec_normalise(sum);
        normals[corner] = sum;
    }
    model.normals = std::move(normals);
    // No two corners share a normal, even when equal: corner 1 of face 2 gets normal 7.
    for (std::size_t f = 0; f < model.faces.size(); ++f)
        for (int c = 0; c < 3; ++c)
            model.faces[f].normal[c] = static_cast<uint32_t>(f * 3 + c);
}

void drop_normals(mesh_model& model)
{
    // The array and the indices into it must go together, or faces would point past its end.
    model.normals.clear();
    for (model_face& face : model.faces)
        for (uint32_t& n : face.normal)
            n = no_normal;
}

} // namespace lumivex
