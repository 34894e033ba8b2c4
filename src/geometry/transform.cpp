#include "geometry/transform.h"

#include "base/report.h"

namespace lumivex {

namespace {

// The smaller of the smaller of x and y, and z: the factor that lengths
// without a direction (radii) follow.
double smallest_factor(const vector& factors)
{
    const double xy = factors.x < factors.y ? factors.x : factors.y;
    return xy < factors.z ? xy : factors.z;
}

bool is_primitive(int16_t type)
{
    return type == SPHERE || type == PARALLELOGRAM || type == TRIANGLE || type == RING || type == QUADRATIC ||
           type == SMOOTH_TRIANGLE;
}

bool is_planar(int16_t type)
{
    return type == PARALLELOGRAM || type == TRIANGLE || type == RING;
}

} // namespace

void primitive_offset(object& obj, const vector& displacement)
{
    if (!is_primitive(obj.type))
        fatal_error(error::offset_not_primitive);
    // every other vector of these kinds is relative to loc
    vec_add(obj.loc, obj.loc, displacement);
}

void bbox_offset(object& obj, const vector&)
{
    if (obj.type != BBOX)
        fatal_error(error::offset_not_box);
}

void sphere_scale(object& obj, const vector& factors)
{
    if (obj.type != SPHERE)
        fatal_error(error::sphere_scale_not_sphere);
    vec_mul(obj.loc, obj.loc, factors);
    sphere_radius(obj) = sphere_radius(obj) * smallest_factor(factors);
}

void planar_scale(object& obj, const vector& factors)
{
    if (!is_planar(obj.type))
        fatal_error(error::flat_scale_not_flat);
    // a ring's in-plane vectors are not made unit length again
    vec_mul(obj.vect1, obj.vect1, factors);
    vec_mul(obj.vect2, obj.vect2, factors);
    vec_mul(obj.loc, obj.loc, factors);
    const double m = smallest_factor(factors);
    ring_inner_radius(obj) = ring_inner_radius(obj) * m;
    ring_outer_radius(obj) = ring_outer_radius(obj) * m;
}

void quadratic_scale(object& obj, const vector& factors)
{
    if (obj.type != QUADRATIC)
        fatal_error(error::quadratic_scale_not_quadratic);
    vec_mul(obj.upper, obj.upper, factors);
    vec_mul(obj.lower, obj.lower, factors);
    vec_mul(obj.loc, obj.loc, factors);
}

void bbox_scale(object& obj, const vector&)
{
    if (obj.type != BBOX)
        fatal_error(error::box_scale_not_box);
}

} // namespace lumivex
