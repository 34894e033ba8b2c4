// Three-component vectors and the small arithmetic every geometric step rests on.
#pragma once

#include <cmath>
#include <cstdint>

namespace lumivex {

// A position, a direction or a per-channel density.
struct vector {
    double x;
    double y;
    double z;
};

// A colour on the 0..255 scale, as stored in records.
struct color_info {
    int16_t red;
    int16_t green;
    int16_t blue;
};

// Every operation works one component at a time (x, then y, then z) and reads
// a component's inputs before it writes it, so a destination may be an operand.

inline void vec_negate(vector& out, const vector& in)
{
    out.x = -in.x;
    out.y = -in.y;
    out.z = -in.z;
}

inline void vec_add(vector& out, const vector& a, const vector& b)
{
    out.x = a.x + b.x;
    out.y = a.y + b.y;
    out.z = a.z + b.z;
}

inline void vec_sub(vector& out, const vector& a, const vector& b)
{
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
}

inline void vec_mul(vector& out, const vector& a, const vector& b)
{
    out.x = a.x * b.x;
    out.y = a.y * b.y;
    out.z = a.z * b.z;
}

inline void vec_scale(vector& v, double s)
{
    v.x = s * v.x;
    v.y = s * v.y;
    v.z = s * v.z;
}

// v += a·p + b·q, each component formed as (p·a + q·b) + v.
inline void vec_add_scaled_pair(vector& v, double a, const vector& p, double b, const vector& q)
{
    v.x = (p.x * a + q.x * b) + v.x;
    v.y = (p.y * a + q.y * b) + v.y;
    v.z = (p.z * a + q.z * b) + v.z;
}

inline double vec_dot(const vector& a, const vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector of length 0 stays all zero: nothing divides by 0.
inline void vec_normalise(vector& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0)
        return;
    v.x = v.x / length;
    v.y = v.y / length;
    v.z = v.z / length;
}

// out = a × b; out must be a record distinct from both operands.
inline void vec_cross(vector& out, const vector& a, const vector& b)
{
    out.x = a.y * b.z - a.z * b.y;
    out.y = a.z * b.x - a.x * b.z;
    out.z = a.x * b.y - a.y * b.x;
}

// Mirror direction d − 2(d·n)n about a unit normal; out may be d, not n.
inline void vec_reflect(vector& out, const vector& d, const vector& n)
{
    const double k = -vec_dot(d, n);
    out = d;
    vec_add_scaled_pair(out, k, n, k, n);
}

// Angle of the point (x, y) from the positive x axis, built on the six-decimal
// constants the renderer has always used; the negative x axis gives −3.141592.
double polar_angle(double x, double y);

// Next value of the dither noise: the seed advances as seed·73 + 97 in 16-bit
// arithmetic and the result is its remainder by 255 (sign of the seed).
int16_t dither_noise(int16_t& noise_seed);

// The seed every run starts from.
constexpr int16_t initial_noise_seed = 43;

} // namespace lumivex
