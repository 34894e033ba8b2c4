// Runs of consecutive objects of one kind, copied into compact arrays of what
// their intersection test reads, so that the nearest-hit search tests a whole
// run in one tight loop instead of one record at a time.
#pragma once

#include "geometry/object.h"
#include "trace/nearest_hit.h"
#include "trace/trace_context.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumivex {

// One run: consecutive objects of one kind in one list, none with a REMOVE.
// The arrays hold, per object, exactly the fields its own test reads.
struct packed_run {
    int16_t kind = type_none;
    std::vector<const object*> objects;
    const object* after = nullptr;   // the record after the run in its list

    // spheres: the centre and the radius squared
    std::vector<double> cx, cy, cz, radius_sq;

    // flat kinds: the plane (unit normal and constant), the corner, both
    // edges, the minor that gives u and the coordinate that gives v, and the
    // ring's radii
    std::vector<double> nx, ny, nz, plane_k;
    std::vector<double> lx, ly, lz;
    std::vector<double> e1x, e1y, e1z, e2x, e2y, e2z;
    std::vector<double> minor;
    std::vector<int8_t> u_plane, v_axis;
    std::vector<double> inner, outer;
};

// Every run of the scene; while it lives, the first record of each run points
// at its packed copy (object::run), and the search uses it.
class packed_runs {
public:
    // Packs the runs of every list reachable from world, after prepare.
    explicit packed_runs(object* world);
    packed_runs(const packed_runs&) = delete;
    packed_runs& operator=(const packed_runs&) = delete;
    ~packed_runs();

private:
    std::vector<std::unique_ptr<packed_run>> runs_;
    std::vector<object*> heads_;
};

// Tests the run's objects in order, exactly as the record-by-record walk of
// nearest_hit does, and adds the run's counters in one step.  Returns true
// when a shadow search met an opaque object (ctx.hit_object is it).
bool search_packed_run(trace_context& ctx, const packed_run& run, const object& ray, double& dist,
                       bool shadow, light_filter* filter);

} // namespace lumivex
