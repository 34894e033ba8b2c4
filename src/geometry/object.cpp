/*
 * Selects the operations on a record by its type code through one table, type_ops, and prepares a
 * whole scene with it. An operation that a kind does not support leads to a trap with a fatal
 * error, so the table holds no null entries for it. prepare_pass either walks the records on the
 * calling thread or hands pieces of the list to run_jobs.
 */
#include "geometry/object.h"

#include "base/report.h"
#include "geometry/bbox.h"
#include "geometry/planar.h"
#include "geometry/quadratic.h"
#include "geometry/record_walk.h"
#include "geometry/search_box.h"
#include "geometry/smooth_triangle.h"
#include "geometry/sphere.h"
#include "geometry/surface_coords.h"
#include "geometry/transform.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace lumivex {

namespace {

// The entries for an operation that a kind does not support.
[[noreturn]] void unsupported() { fatal_error(error::unsupported_operation); }
// Each signature needs its own trap, since the table's columns differ in function type; offset and
// scale share one.
bool trap_intersect(const object&, const object&, double&) { unsupported(); }
void trap_normal(vector&, const object&, const vector&) { unsupported(); }
void trap_extent(vector&, vector&, const object&) { unsupported(); }
void trap_surface_pos(const object&, const vector&, double&, double&, bool) { unsupported(); }
void trap_transform(object&, const vector&) { unsupported(); }

// Prepare does nothing here instead of trapping, so prepare_pass can run over records of these
// kinds.
constexpr type_operations trap_row{
    trap_intersect, trap_normal, trap_extent, trap_surface_pos, empty_prepare, trap_transform, trap_transform,
    no_search_box,
};

} // namespace

void empty_prepare(object&) {}

// Rows stand at the index of their type code, and entries follow the field order of
// type_operations. Kinds share functions where their fields agree: LAMP is hit as a sphere because
// its radius is also in vect1.x, and SMOOTH_TRIANGLE differs from TRIANGLE only in normal and
// scale.
const type_operations type_ops[type_count] = {
    /* 0 none          */ trap_row,
    /* 1 RAY           */ trap_row,
    /* 2 SPHERE        */ {sphere_intersect, sphere_normal, sphere_extent, sphere_surface_pos, sphere_prepare,
                           primitive_offset, sphere_scale, sphere_search_box},
    /* 3 PARALLELOGRAM */ {parallelogram_intersect, planar_normal, parallelogram_extent, planar_coords,
                           planar_prepare, primitive_offset, planar_scale, flat_search_box},
    /* 4 TRIANGLE      */ {triangle_intersect, planar_normal, triangle_extent, planar_coords, planar_prepare,
                           primitive_offset, planar_scale, flat_search_box},
    /* 5 LAMP          */ {sphere_intersect, sphere_normal, sphere_extent, trap_surface_pos, empty_prepare,
                           trap_transform, trap_transform, no_search_box},
    /* 6 OBSERVER      */ trap_row,
    /* 7 none          */ trap_row,
    /* 8 SKY           */ trap_row,
    /* 9 BBOX          */ {bbox_intersect, trap_normal, bbox_extent, trap_surface_pos, empty_prepare,
                           bbox_offset, bbox_scale, bbox_search_box},
    /* 10 RING         */ {ring_intersect, planar_normal, ring_extent, planar_coords, planar_prepare,
                           primitive_offset, planar_scale, flat_search_box},
    /* 11 QUADRATIC    */ {quadratic_intersect, quadratic_normal, quadratic_extent, quadratic_surface_pos,
                           quadratic_prepare, primitive_offset, quadratic_scale, quadratic_search_box},
    /* 12 SMOOTH_TRIANGLE */ {triangle_intersect, smooth_triangle_normal, triangle_extent, planar_coords,
                              planar_prepare, primitive_offset, smooth_triangle_scale, flat_search_box},
};

void ray_point(vector& out, const object& ray, double t)
{
    // Other kinds keep a radius or an edge in vect1, which would give a meaningless point.
    if (ray.type != RAY)
        fatal_error(error::point_along_not_ray);
    out = point_along(ray.loc, ray.vect1, t);
}

namespace {

void prepare_record(object& o)
{
    // The kind's own prepare runs first, so its fault wins over the contents check.
    type_ops[o.type].prepare(o);
    // only a box has contents
    if (o.child != nullptr && o.type != BBOX)
        fatal_error(error::prepare_contents_outside_box);
}

// Records are prepared side by side in pieces of this many.
constexpr std::size_t prepare_piece = 16384;

} // namespace

void prepare_pass(object* first, const parallel_jobs& run_jobs)
{
    if (!run_jobs) {
        for_each_record(first, walk_scope::whole_list, [](object& o, std::size_t) { prepare_record(o); });
        return;
    }
    std::vector<object*> records;
    for_each_record(first, walk_scope::whole_list, [&records](object& o, std::size_t) { records.push_back(&o); });
    // a single piece on the calling thread, without handing it to another
    const std::size_t pieces = (records.size() + prepare_piece - 1) / prepare_piece;
    // Rounding up gives 0 pieces for an empty list, 1 for 16384 records and 3 for 40000.
    if (pieces <= 1) {
        for (object* o : records)
            prepare_record(*o);
        return;
    }
    // each piece stops at its first fault; the first piece's fault is raised
    std::vector<std::optional<fatal_stop>> faults(pieces);
    // Pieces may run at the same time, so a prepare function must not rely on another record being
    // prepared already. Each piece writes only its own slot of faults, which needs no lock.
    run_jobs(pieces, [&](std::size_t k) {
        const std::size_t end = std::min(records.size(), (k + 1) * prepare_piece);
        try {
            for (std::size_t i = k * prepare_piece; i < end; ++i)
                prepare_record(*records[i]);
        } catch (const fatal_stop& stop) {
            faults[k] = stop;
        }
    });
    // This needs run_jobs to return only after every piece has ended. Pieces follow walk order, so
    // the lowest filled slot holds the earliest record's fault.
    for (const std::optional<fatal_stop>& fault : faults)
        if (fault)
            throw *fault;
}

} // namespace lumivex
