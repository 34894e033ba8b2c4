#include "geometry/quadratic.h"

#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/search_box.h"

#include <cmath>

namespace lumivex {

namespace {

// DIR is the default exactly when its unit vector is (0, 1, 0): the frame is
// then the world's, moved to loc, and no transform is needed.
bool default_dir(const vector& dir)
{
    return dir.x == 0.0 && dir.y == 1.0 && dir.z == 0.0;
}

struct turn {
    double cosine;
    double sine;
};

// A pair that prepare left at 0.0 and 0.0, having found no direction to turn
// to (DIR straight along y for the first turn, a zero DIR for both), turns by
// nothing.
turn rotation(double cosine, double sine)
{
    if (cosine == 0.0 && sine == 0.0)
        return {1.0, 0.0};
    return {cosine, sine};
}

// All bounds inclusive, tested x, y, z with the lower bound first; a NaN
// coordinate lies outside.
bool in_clip_box(const vector& p, const object& quadric)
{
    return quadric.lower.x <= p.x && p.x <= quadric.upper.x && quadric.lower.y <= p.y &&
           p.y <= quadric.upper.y && quadric.lower.z <= p.z && p.z <= quadric.upper.z;
}

// The point o + t·d of the ray in the surface's frame.
vector local_point(const vector& o, const vector& d, double t)
{
    return {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
}

// The square root of a cosine's 1 − sine²; rounding can push that just below
// 0, which counts as 0.
double cosine_of(double sine)
{
    const double rest = 1.0 - sine * sine;
    return rest < 0.0 ? 0.0 : std::sqrt(rest);
}

} // namespace

void to_surface_frame(const vector& src, vector& dst, double pre_a, double pre_b, double pre_c, double pre_d)
{
    const turn first = rotation(pre_a, pre_b);
    const turn second = rotation(pre_c, pre_d);
    // about the y axis
    const double x1 = first.cosine * src.x + first.sine * src.z;
    const double y1 = src.y;
    const double z1 = -first.sine * src.x + first.cosine * src.z;
    // about the z axis
    dst.x = second.sine * x1 - second.cosine * y1;
    dst.y = second.cosine * x1 + second.sine * y1;
    dst.z = z1;
}

void from_surface_frame(const vector& src, vector& dst, double pre_a, double pre_b, double pre_c, double pre_d)
{
    const turn first = rotation(pre_a, pre_b);
    const turn second = rotation(pre_c, pre_d);
    // back about the z axis
    const double x1 = second.sine * src.x + second.cosine * src.y;
    const double y1 = -second.cosine * src.x + second.sine * src.y;
    const double z1 = src.z;
    // back about the y axis
    dst.x = first.cosine * x1 - first.sine * z1;
    dst.y = y1;
    dst.z = first.sine * x1 + first.cosine * z1;
}

bool quadratic_intersect(const object& ray, const object& quadric, double& t)
{
    if (ray.type != RAY)
        fatal_error(error::quadratic_intersect_not_ray);
    if (quadric.type != QUADRATIC)
        fatal_error(error::quadratic_intersect_not_quadratic);

    // the ray in the surface's frame: origin o, direction d
    vector o, d;
    vec_sub(o, ray.loc, quadric.loc);
    if (default_dir(quadric.vect1)) {
        d = ray.vect1;
    } else {
        to_surface_frame(ray.vect1, d, quadric.pre_a, quadric.pre_b, quadric.pre_c, quadric.pre_d);
        to_surface_frame(o, o, quadric.pre_a, quadric.pre_b, quadric.pre_c, quadric.pre_d);
    }

    // coefficients of f(o + t·d) = a·t² + b·t + c
    const vector& coefficients = quadratic_coefficients(quadric);
    const double A = coefficients.x;
    const double B = coefficients.y;
    const double C = coefficients.z;
    const double a = A * d.x * d.x + B * d.y * d.y + C * d.z * d.z;
    const double b = 2.0 * (A * o.x * d.x + B * o.y * d.y + C * o.z * d.z);
    const double c = A * o.x * o.x + B * o.y * o.y + C * o.z * o.z - quadric.cterm;

    // a double root (disc = 0) is a tangent hit
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return false;

    // both roots, unordered (when a < 0 the first is the smaller); without a
    // t² term the line meets the surface once, or not at all
    double t2;
    if (a == 0.0) {
        if (b == 0.0)
            return false;
        t = -c / b;
        t2 = t;
    } else {
        const double s = std::sqrt(disc);
        t = (-b + s) / (a + a);
        t2 = (-b - s) / (a + a);
    }

    // roots whose points fall outside the box are dropped, even when the
    // other root is used: through a cut end the ray sees the inner wall
    const vector p1 = local_point(o, d, t);
    const vector p2 = local_point(o, d, t2);
    if (!in_clip_box(p1, quadric))
        t = -1.0;
    if (!in_clip_box(p2, quadric))
        t2 = -1.0;

    // the smaller of the roots left beyond the epsilon
    if (!(t > hit_epsilon) && !(t2 > hit_epsilon))
        return false;
    if (!(t > hit_epsilon))
        t = t2;
    if (t > t2 && t2 > hit_epsilon)
        t = t2;
    return true;
}

void quadratic_normal(vector& out, const object& quadric, const vector& point)
{
    if (quadric.type != QUADRATIC)
        fatal_error(error::quadratic_normal_not_quadratic);
    const vector& coefficients = quadratic_coefficients(quadric);
    const double A = coefficients.x;
    const double B = coefficients.y;
    const double C = coefficients.z;
    // the gradient, halved, in the surface's frame; turned back to the world's
    vector p;
    vec_sub(p, point, quadric.loc);
    if (default_dir(quadric.vect1)) {
        out = {A * p.x, B * p.y, C * p.z};
    } else {
        to_surface_frame(p, p, quadric.pre_a, quadric.pre_b, quadric.pre_c, quadric.pre_d);
        const vector gradient{A * p.x, B * p.y, C * p.z};
        from_surface_frame(gradient, out, quadric.pre_a, quadric.pre_b, quadric.pre_c, quadric.pre_d);
    }
    // a zero gradient (a cone's apex) stays zero
    vec_normalise(out);
}

namespace {

// The cosines and sines of the two rotations of a unit DIR.
struct orientation {
    double pre_a;
    double pre_b;
    double pre_c;
    double pre_d;
};

orientation orientation_of(const vector& d)
{
    orientation o{0.0, 0.0, 0.0, 0.0};
    // the first rotation, from DIR's direction in the x–z plane; a divisor
    // that underflows to 0 counts as no direction there at all
    if (d.x != 0.0 || d.z != 0.0) {
        const double r = std::sqrt(d.x * d.x + d.z * d.z);
        if (r != 0.0) {
            o.pre_b = d.z / r;
            o.pre_a = cosine_of(o.pre_b);
        }
    }
    // the second rotation, from DIR's elevation above that plane
    const double m = d.x * o.pre_a + d.z * o.pre_b;
    if (d.y != 0.0 || m != 0.0) {
        const double u = std::sqrt(d.y * d.y + m * m);
        if (u != 0.0) {
            o.pre_d = d.y / u;
            o.pre_c = cosine_of(o.pre_d);
        }
    }
    return o;
}

} // namespace

void quadratic_extent(vector& lower, vector& upper, const object& quadric)
{
    if (quadric.type != QUADRATIC)
        fatal_error(error::quadratic_extent_not_quadratic);
    // the extent pass runs before prepare, so DIR is made unit length here
    // on a copy, exactly as prepare will make it
    vector dir = quadric.vect1;
    vec_normalise(dir);
    if (default_dir(dir)) {
        vec_add(lower, quadric.loc, quadric.lower);
        vec_add(upper, quadric.loc, quadric.upper);
        return;
    }
    // a turned surface lies in its turned clipping box: take the world-axis
    // box around that box's eight corners, or a box around it would cut it
    const orientation terms = orientation_of(dir);
    for (int corner = 0; corner < 8; ++corner) {
        const vector in_frame{(corner & 1) != 0 ? quadric.upper.x : quadric.lower.x,
                              (corner & 2) != 0 ? quadric.upper.y : quadric.lower.y,
                              (corner & 4) != 0 ? quadric.upper.z : quadric.lower.z};
        vector w;
        from_surface_frame(in_frame, w, terms.pre_a, terms.pre_b, terms.pre_c, terms.pre_d);
        vec_add(w, quadric.loc, w);
        if (corner == 0) {
            lower = w;
            upper = w;
            continue;
        }
        widen_box(lower, upper, w, w);
    }
}

void quadratic_prepare(object& quadric)
{
    if (quadric.type != QUADRATIC)
        fatal_error(error::quadratic_prepare_not_quadratic);
    vec_normalise(quadric.vect1);
    const orientation terms = orientation_of(quadric.vect1);
    quadric.pre_a = terms.pre_a;
    quadric.pre_b = terms.pre_b;
    quadric.pre_c = terms.pre_c;
    quadric.pre_d = terms.pre_d;
}

namespace {

// A cosine and sine that the quadric's frame can use: both 0.0 (no turn), or
// a unit pair.
bool proper_turn(double cosine, double sine)
{
    if (cosine == 0.0 && sine == 0.0)
        return true;
    return std::fabs(cosine * cosine + sine * sine - 1.0) <= 1e-9;
}

} // namespace

bool quadratic_search_box(const object& o, search_box& b)
{
    const vector& dir = quadratic_direction(o);
    if (!moderate(o.loc) || !moderate(o.lower) || !moderate(o.upper) || !moderate(dir))
        return false;
    // a hit's point lies in the clipping box, in the surface's frame
    const bool turned = !(dir.x == 0.0 && dir.y == 1.0 && dir.z == 0.0);
    if (turned && !(proper_turn(o.pre_a, o.pre_b) && proper_turn(o.pre_c, o.pre_d)))
        return false;
    for (int corner = 0; corner < 8; ++corner) {
        const vector in_frame{(corner & 1) != 0 ? o.upper.x : o.lower.x, (corner & 2) != 0 ? o.upper.y : o.lower.y,
                              (corner & 4) != 0 ? o.upper.z : o.lower.z};
        vector w = in_frame;
        if (turned)
            from_surface_frame(in_frame, w, o.pre_a, o.pre_b, o.pre_c, o.pre_d);
        b.enclose({o.loc.x + w.x, o.loc.y + w.y, o.loc.z + w.z});
    }
    return true;
}

} // namespace lumivex
