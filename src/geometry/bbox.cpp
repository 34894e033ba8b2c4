#include "geometry/bbox.h"

#include "base/report.h"
#include "geometry/record_walk.h"
#include "geometry/search_box.h"

#include <cmath>
#include <vector>

namespace lumivex {

namespace {

struct slab {
    double enter;
    double leave;
};

// The interval of t in which the ray lies between one pair of faces; false
// when it cannot meet them at all.
bool slab_interval(double o, double d, double lo, double hi, slab& out)
{
    // parallel to the faces: the origin must lie strictly between them
    if (std::fabs(d) < hit_epsilon) {
        if (!(lo < o && o < hi))
            return false;
        out = {-no_hit_distance, no_hit_distance};
        return true;
    }
    const double t1 = (lo - o) / d;
    const double t2 = (hi - o) / d;
    out.enter = t1 < t2 ? t1 : t2;
    out.leave = t1 < t2 ? t2 : t1;
    return !(out.leave < 0.0);
}

} // namespace

void widen_box(vector& lower, vector& upper, const vector& lo, const vector& hi)
{
    if (lo.x < lower.x) lower.x = lo.x;
    if (lo.y < lower.y) lower.y = lo.y;
    if (lo.z < lower.z) lower.z = lo.z;
    if (hi.x > upper.x) upper.x = hi.x;
    if (hi.y > upper.y) upper.y = hi.y;
    if (hi.z > upper.z) upper.z = hi.z;
}

bool bbox_intersect(const object& ray, const object& box, double& t)
{
    t = 10.0;
    if (ray.type != RAY)
        fatal_error(error::box_intersect_not_ray);
    if (box.type != BBOX)
        fatal_error(error::box_intersect_not_box);

    slab sx, sy, sz;
    if (!slab_interval(ray.loc.x, ray.vect1.x, box.lower.x, box.upper.x, sx))
        return false;
    if (!slab_interval(ray.loc.y, ray.vect1.y, box.lower.y, box.upper.y, sy))
        return false;
    if (!slab_interval(ray.loc.z, ray.vect1.z, box.lower.z, box.upper.z, sz))
        return false;

    // largest entry and smallest exit, found in the order x, y, z
    double last_enter = sx.enter;
    if (sy.enter > last_enter)
        last_enter = sy.enter;
    if (sz.enter > last_enter)
        last_enter = sz.enter;
    double first_leave = sx.leave;
    if (sy.leave < first_leave)
        first_leave = sy.leave;
    if (sz.leave < first_leave)
        first_leave = sz.leave;

    if (first_leave < 0.0)
        return false;
    return first_leave >= last_enter;
}

void bbox_extent(vector& lower, vector& upper, const object& box)
{
    if (box.type != BBOX)
        fatal_error(error::box_extent_not_box);
    lower = box.lower;
    upper = box.upper;
}

namespace {

// The box's corners from the extents of its (already finished) contents.
void enclose_contents(object& box)
{
    box.lower = {no_hit_distance, no_hit_distance, no_hit_distance};
    box.upper = {-no_hit_distance, -no_hit_distance, -no_hit_distance};
    for (const object* c = box.child; c != nullptr; c = c->next) {
        vector lo, hi;
        type_ops[c->type].extent(lo, hi, *c);
        widen_box(box.lower, box.upper, lo, hi);
    }
}

} // namespace

void extent_pass(object* first)
{
    // A box comes before every box inside it in walk order, so finishing the
    // boxes in reverse order completes each box's contents first.
    std::vector<object*> boxes;
    for_each_record(first, walk_scope::whole_list, [&boxes](object& o, std::size_t) {
        if (o.child != nullptr && o.type != BBOX)
            fatal_error(error::extent_contents_outside_box);
        if (o.type == BBOX)
            boxes.push_back(&o);
    });
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box)
        enclose_contents(**box);
}

bool bbox_search_box(const object& o, search_box& b)
{
    if (!moderate(o.lower) || !moderate(o.upper))
        return false;
    // corners that the extent pass left crossed still bound what the slab test accepts
    b.enclose(o.lower);
    b.enclose(o.upper);
    b.is_box = 1;
    return true;
}

} // namespace lumivex
