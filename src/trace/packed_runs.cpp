#include "trace/packed_runs.h"

#include "base/report.h"
#include "geometry/sphere.h"

#include <cmath>
#include <cstddef>

namespace lumivex {

namespace {

// Objects tested per step: their results are found first, then taken in order.
constexpr std::size_t chunk_size = 32;

bool packable(const object& o)
{
    const bool kind = o.type == SPHERE || o.type == PARALLELOGRAM || o.type == TRIANGLE || o.type == RING ||
                      o.type == SMOOTH_TRIANGLE;
    return kind && o.remove == nullptr && o.child == nullptr && o.run == nullptr;
}

void add_sphere(packed_run& run, const object& o)
{
    run.cx.push_back(o.loc.x);
    run.cy.push_back(o.loc.y);
    run.cz.push_back(o.loc.z);
    run.radius_sq.push_back(o.pre_k);
}

// A flat shape's plane, corner, edges and radii, with the minor that gives u
// (plane 3: none, a fault once a ray meets the plane) and the coordinate of
// the second edge that gives v: the first nonzero ones, as the solve takes them.
void add_flat(packed_run& run, const object& o)
{
    run.nx.push_back(o.norm.x);
    run.ny.push_back(o.norm.y);
    run.nz.push_back(o.norm.z);
    run.plane_k.push_back(o.pre_k);
    run.lx.push_back(o.loc.x);
    run.ly.push_back(o.loc.y);
    run.lz.push_back(o.loc.z);
    const vector& e1 = flat_edge1(o);
    const vector& e2 = flat_edge2(o);
    run.e1x.push_back(e1.x);
    run.e1y.push_back(e1.y);
    run.e1z.push_back(e1.z);
    run.e2x.push_back(e2.x);
    run.e2y.push_back(e2.y);
    run.e2z.push_back(e2.z);
    const int8_t plane = o.pre_a != 0.0 ? 0 : o.pre_b != 0.0 ? 1 : o.pre_c != 0.0 ? 2 : 3;
    run.u_plane.push_back(plane);
    run.minor.push_back(plane == 0 ? o.pre_a : plane == 1 ? o.pre_b : o.pre_c);
    run.v_axis.push_back(e2.x != 0.0 ? 0 : e2.y != 0.0 ? 1 : 2);
    run.inner.push_back(ring_inner_radius(o));
    run.outer.push_back(ring_outer_radius(o));
}

// What every test of one ray shares.
struct ray_terms {
    double ox, oy, oz;
    double dx, dy, dz;
    double four_a;   // 4·(d·d), as the sphere's discriminant forms it
    double two_a;    // d·d + d·d
};

ray_terms terms_of(const object& ray)
{
    const vector& d = ray.vect1;
    const double a = vec_dot(d, d);
    return {ray.loc.x, ray.loc.y, ray.loc.z, d.x, d.y, d.z, 4.0 * a, a + a};
}

// The hits of one step of a run, in list order: where in the step, and how
// far; and where a shape stopped the step with a fault (the step's size if none).
struct step_hits {
    std::size_t count = 0;
    uint32_t index[chunk_size];
    double t[chunk_size];
    std::size_t fault;
};

// The discriminant of each sphere, and its b: the first half of
// sphere_intersect, one operation for one in the same order.  Compiled for
// the baseline and for AVX2, which gives the same bits: no fused operations.
struct sphere_terms {
    const double* x;
    const double* y;
    const double* z;
    const double* k;
};

[[gnu::always_inline]] inline void discriminants(const sphere_terms& s, std::size_t n, const ray_terms& r,
                                                 double* __restrict b_of, double* __restrict disc_of)
{
    const double* __restrict x = s.x;
    const double* __restrict y = s.y;
    const double* __restrict z = s.z;
    const double* __restrict k = s.k;
    const double ox = r.ox, oy = r.oy, oz = r.oz;
    const double dx = r.dx, dy = r.dy, dz = r.dz;
    const double four_a = r.four_a;
    for (std::size_t i = 0; i < n; ++i) {
        const double cx = x[i] - ox;
        const double cy = y[i] - oy;
        const double cz = z[i] - oz;
        const double c = (cx * cx + cy * cy + cz * cz) - k[i];
        const double b = (dx * cx + dy * cy + dz * cz) * -2.0;
        b_of[i] = b;
        disc_of[i] = b * b - four_a * c;
    }
}

void discriminants_baseline(const sphere_terms& s, std::size_t n, const ray_terms& r, double* b_of,
                            double* disc_of)
{
    discriminants(s, n, r, b_of, disc_of);
}

[[gnu::target("avx2")]] void discriminants_avx2(const sphere_terms& s, std::size_t n, const ray_terms& r,
                                                double* b_of, double* disc_of)
{
    discriminants(s, n, r, b_of, disc_of);
}

using discriminant_loop = void (*)(const sphere_terms&, std::size_t, const ray_terms&, double*, double*);

// The widest loop this processor runs, chosen once.
discriminant_loop discriminants_for_this_cpu()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? discriminants_avx2 : discriminants_baseline;
}

const discriminant_loop sphere_discriminants = discriminants_for_this_cpu();

// The spheres' hits: the arithmetic of sphere_intersect, one operation for
// one in the same order.  Most rays miss most spheres, so the discriminants
// come first in one loop, and the roots only where it is positive.
void sphere_hits(const packed_run& run, std::size_t first, std::size_t n, const ray_terms& r, step_hits& out)
{
    const sphere_terms terms{run.cx.data() + first, run.cy.data() + first, run.cz.data() + first,
                             run.radius_sq.data() + first};
    double b_of[chunk_size];
    double disc_of[chunk_size];
    sphere_discriminants(terms, n, r, b_of, disc_of);
    // a tangent ray (disc = 0) misses
    uint32_t crossing[chunk_size];
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crossing[crossings] = static_cast<uint32_t>(i);
        crossings += disc_of[i] > 0.0 ? 1 : 0;
    }
    out.count = 0;
    out.fault = n;
    for (std::size_t c = 0; c < crossings; ++c) {
        const uint32_t i = crossing[c];
        double t = 0.0;
        if (sphere_nearer_root(b_of[i], disc_of[i], r.two_a, t)) {
            out.index[out.count] = i;
            out.t[out.count] = t;
            ++out.count;
        }
    }
}

// u and v of the point on a flat shape: the solve of planar_coords.
void flat_coords(const packed_run& run, std::size_t i, double rx, double ry, double rz, double& u, double& v)
{
    const double e1[3] = {run.e1x[i], run.e1y[i], run.e1z[i]};
    const double e2[3] = {run.e2x[i], run.e2y[i], run.e2z[i]};
    const double rel[3] = {rx, ry, rz};
    switch (run.u_plane[i]) {
    case 0: u = (rx * e2[1] - ry * e2[0]) / run.minor[i]; break;
    case 1: u = (rx * e2[2] - rz * e2[0]) / run.minor[i]; break;
    default: u = (ry * e2[2] - rz * e2[1]) / run.minor[i]; break;
    }
    const int axis = run.v_axis[i];
    v = (rel[axis] - u * e1[axis]) / e2[axis];
}

bool inside_flat(int16_t kind, const packed_run& run, std::size_t i, double u, double v)
{
    if (kind == PARALLELOGRAM)
        return !(u < 0.0 || v < 0.0 || u > 1.0) && v <= 1.0;
    // a smooth triangle is hit where the plain one is
    if (kind == TRIANGLE || kind == SMOOTH_TRIANGLE)
        return !(u < 0.0 || v < 0.0) && u + v <= 1.0;
    const double r = std::sqrt(u * u + v * v);
    return !(run.inner[i] > r) && run.outer[i] >= r;
}

// The flat shapes' hits, as the plane test and the shape's own bounds find
// them; a shape whose edges span no plane is a fault once a ray meets it.
void flat_hits(const packed_run& run, std::size_t first, std::size_t n, const ray_terms& r, step_hits& out)
{
    out.count = 0;
    out.fault = n;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t i = first + j;
        const double den = run.nx[i] * r.dx + run.ny[i] * r.dy + run.nz[i] * r.dz;
        if (std::fabs(den) < hit_epsilon)
            continue;
        if (run.u_plane[i] == 3) {
            out.fault = j;
            return;
        }
        const double t = (run.plane_k[i] - (run.nx[i] * r.ox + run.ny[i] * r.oy + run.nz[i] * r.oz)) / den;
        const double rx = (r.ox + t * r.dx) - run.lx[i];
        const double ry = (r.oy + t * r.dy) - run.ly[i];
        const double rz = (r.oz + t * r.dz) - run.lz[i];
        double u, v;
        flat_coords(run, i, rx, ry, rz, u, v);
        if (inside_flat(run.kind, run, i, u, v) && t > hit_epsilon) {
            out.index[out.count] = static_cast<uint32_t>(j);
            out.t[out.count] = t;
            ++out.count;
        }
    }
}

// The counters of a run, added to the context's in one step.
struct run_counts {
    int64_t tests = 0;
    int64_t hits = 0;

    void add_to(statistics& stats) const
    {
        stats.stat_intersect_tests += tests;
        stats.stat_object_hits += hits;
    }
};

} // namespace

packed_runs::packed_runs(object* world)
{
    // every list: the world, then the contents of each box met
    std::vector<object*> lists;
    if (world != nullptr)
        lists.push_back(world);
    while (!lists.empty()) {
        object* o = lists.back();
        lists.pop_back();
        while (o != nullptr) {
            if (o->child != nullptr)
                lists.push_back(o->child);
            if (!packable(*o)) {
                o = o->next;
                continue;
            }
            // the longest run of o's kind that starts at o
            auto run = std::make_unique<packed_run>();
            run->kind = o->type;
            object* head = o;
            for (; o != nullptr && o->type == head->type && packable(*o); o = o->next) {
                run->objects.push_back(o);
                if (o->type == SPHERE)
                    add_sphere(*run, *o);
                else
                    add_flat(*run, *o);
            }
            run->after = o;
            // a lone object gains nothing from a loop of its own
            if (run->objects.size() < 2)
                continue;
            head->run = run.get();
            heads_.push_back(head);
            runs_.push_back(std::move(run));
        }
    }
}

packed_runs::~packed_runs()
{
    for (object* head : heads_)
        head->run = nullptr;
}

bool search_packed_run(trace_context& ctx, const packed_run& run, const object& ray, double& dist,
                       bool shadow, light_filter* filter)
{
    const ray_terms terms = terms_of(ray);
    const std::size_t count = run.objects.size();
    run_counts counts;
    step_hits hits;
    for (std::size_t first = 0; first < count; first += chunk_size) {
        const std::size_t n = count - first < chunk_size ? count - first : chunk_size;
        if (run.kind == SPHERE)
            sphere_hits(run, first, n, terms, hits);
        else
            flat_hits(run, first, n, terms, hits);
        // the hits in list order, as the walk would take them
        for (std::size_t h = 0; h < hits.count; ++h) {
            const double t = hits.t[h];
            const object* o = run.objects[first + hits.index[h]];
            ++counts.hits;
            if (take_object_hit(ctx, *o, t, dist, shadow, filter)) {
                counts.tests += hits.index[h] + 1;
                counts.add_to(ctx.stats);
                return true;
            }
        }
        counts.tests += static_cast<int64_t>(hits.fault);
        if (hits.fault < n) {
            counts.add_to(ctx.stats);
            fatal_error(error::flat_edges_parallel);
        }
    }
    counts.add_to(ctx.stats);
    return false;
}

} // namespace lumivex
