// The one record for everything placed in space and for rays, its type codes
// and the table of per-type operations.
#pragma once

#include "base/job_runner.h"
#include "base/vector.h"

#include <cstdint>

namespace lumivex {

struct pattern;
struct search_box;

// Surface attributes, held by value in the defaults, every object and every
// pattern shape.
struct surface_info {
    color_info amb;
    color_info diff;
    color_info mirror;
    color_info trans;
    vector density;
    double sreflect;
    double index;
    int16_t fuzz;
    int16_t reflect;
    int16_t dither;
};

// Type codes; 0 and 7 are never made.
enum type_code : int16_t {
    type_none = 0,
    RAY = 1,
    SPHERE = 2,
    PARALLELOGRAM = 3,
    TRIANGLE = 4,
    LAMP = 5,
    OBSERVER = 6,
    type_unused = 7,
    SKY = 8,
    BBOX = 9,
    RING = 10,
    QUADRATIC = 11,
    SMOOTH_TRIANGLE = 12,
};

constexpr int type_count = 13;

// The same fields carry different meanings per kind:
//   RAY        loc origin, vect1 direction (any length), inside
//   SPHERE     loc centre, vect1.x radius; pre_k radius squared
//   PARALLELOGRAM, TRIANGLE
//              loc corner, vect1 and vect2 the edges; pre_a..pre_c the 2×2
//              minors, pre_k the plane constant, len1_sq, len2_sq, norm
//   RING       as the flat kinds, vect1 and vect2 unit, vect3 = (RAD_1, RAD_2, 0)
//   SMOOTH_TRIANGLE
//              as TRIANGLE, with the unit normals at its corners: vect3 at
//              loc, lower at loc + vect1, upper at loc + vect2
//   QUADRATIC  loc, vect1 DIR, vect2 (A, B, C), cterm D, lower/upper the
//              clipping box relative to loc; pre_a..pre_d orientation terms
//   LAMP       loc, vect1 = (RADIUS, DIST, 0), attr.amb its colour
//   OBSERVER   loc, vect1 LOOKAT − loc, vect2 UP
//   BBOX       lower/upper computed from child, the contents
struct object {
    int16_t type;
    int16_t inside;
    const char* name;
    vector loc;
    vector vect1;
    vector vect2;
    vector vect3;
    vector lower;
    vector upper;
    double cterm;
    double xmult;
    double ymult;
    surface_info attr;
    double pre_a;
    double pre_b;
    double pre_c;
    double pre_d;
    double pre_k;
    double len1_sq;
    double len2_sq;
    vector norm;
    object* next;
    object* child;
    struct pattern* pattern;
    struct pattern* remove;
};

// The shared fields by what they hold for a kind (the table above).
inline double sphere_radius(const object& o) { return o.vect1.x; }       // SPHERE and LAMP
inline double& sphere_radius(object& o) { return o.vect1.x; }
inline double lamp_distance(const object& o) { return o.vect1.y; }       // DIST
inline double ring_inner_radius(const object& o) { return o.vect3.x; }   // RAD_1
inline double& ring_inner_radius(object& o) { return o.vect3.x; }
inline double ring_outer_radius(const object& o) { return o.vect3.y; }   // RAD_2
inline double& ring_outer_radius(object& o) { return o.vect3.y; }
inline const vector& quadratic_coefficients(const object& o) { return o.vect2; }   // A, B, C
inline const vector& quadratic_direction(const object& o) { return o.vect1; }      // DIR
inline const vector& flat_edge1(const object& o) { return o.vect1; }   // the flat kinds' edges from loc
inline const vector& flat_edge2(const object& o) { return o.vect2; }

// Distances shared by the geometry and the renderer.
constexpr double hit_epsilon = 0.001;       // hits at or below are ignored; parallel threshold
constexpr double no_hit_distance = 1e15;    // no hit yet; the unbounded box corner

// One row of type_ops.  surface_pos's flag asks the flat kinds for raw
// coefficients (true) or lengths along the edges (false).
struct type_operations {
    bool (*intersect)(const object& ray, const object& obj, double& t);
    void (*normal)(vector& out, const object& obj, const vector& point);
    void (*extent)(vector& lower, vector& upper, const object& obj);
    void (*surface_pos)(const object& obj, const vector& point, double& u, double& v, bool raw);
    void (*prepare)(object& obj);
    void (*offset)(object& obj, const vector& displacement);
    void (*scale)(object& obj, const vector& factors);
    // the box a search looks through for the record, or false when every
    // search must test it (search_box.h)
    bool (*bounds)(const object& obj, search_box& box);
};

// Indexed by type code; every record carries one of the codes above.
extern const type_operations type_ops[type_count];

// The point origin + t·d, one component at a time.
inline vector point_along(const vector& origin, const vector& d, double t)
{
    return {origin.x + t * d.x, origin.y + t * d.y, origin.z + t * d.z};
}

// The point loc + t·vect1 of a RAY record.
void ray_point(vector& out, const object& ray, double t);

// Does nothing: the kind needs no preparation.
void empty_prepare(object& obj);

// Runs prepare on every record reachable from first through next and child:
// a record before its contents, its contents before the records after it.
// With run_jobs, a long scene's records are prepared in pieces side by
// side; the fault raised is that of the first record in that order.
void prepare_pass(object* first, const parallel_jobs& run_jobs = nullptr);

} // namespace lumivex
