#include "trace/shading.h"

#include "base/numeric.h"
#include "base/report.h"
#include "geometry/smooth_triangle.h"
#include "trace/nearest_hit.h"
#include "trace/surface_patterns.h"

#include <cmath>
#include <cstdlib>

namespace lumivex {

namespace {

bool below_cutoff(const color_info& c, int16_t threshold_int)
{
    return c.red < threshold_int && c.green < threshold_int && c.blue < threshold_int;
}

int16_t largest_component(const color_info& c)
{
    int16_t m = c.red;
    if (c.green > m)
        m = c.green;
    if (c.blue > m)
        m = c.blue;
    return m;
}

// Makes the context's ray records of every depth up to depth.
[[gnu::noinline]] void reach_depth(trace_context& ctx, std::size_t depth)
{
    while (ctx.secondary_rays.size() <= depth)
        ctx.secondary_rays.push_back(ctx.ray_template);
}

// A secondary ray from the point p, to be traced at depth: the context's
// RAY record of that depth, with origin and direction.
const object& secondary_ray(trace_context& ctx, int depth, const vector& p, const vector& direction,
                            int16_t inside)
{
    const auto slot = static_cast<std::size_t>(depth);
    if (slot >= ctx.secondary_rays.size()) [[unlikely]]
        reach_depth(ctx, slot);
    object& ray = ctx.secondary_rays[slot];
    ray.loc = p;
    ray.vect1 = direction;
    ray.inside = inside;
    return ray;
}

// Each primary ray starts the count of its pixel; a pixel whose rays branch
// past the budget would take practically for ever, so the run stops instead.
void count_pixel_ray(trace_context& ctx, int depth)
{
    if (depth == 0)
        ctx.pixel_rays = 0;
    else if (++ctx.pixel_rays > max_pixel_rays)
        fatal_error(error::too_many_pixel_rays);
}

} // namespace

void trace_ray(trace_context& ctx, const object& ray, trace_color& color, double weight, int depth)
{
    if (ray.type != RAY)
        fatal_error(error::trace_ray_not_ray);
    color = {0, 0, 0};
    // too faint, or too deep, to matter: black
    if (weight < ctx.g.scene.threshold || depth > max_trace_depth) {
        ctx.fold.black_ray();
        return;
    }
    count_pixel_ray(ctx, depth);
    ctx.fold.open_ray();

    color_steps steps;
    trace_color transmitted{0, 0, 0};
    trace_color reflected{0, 0, 0};
    double t = 0.0;
    const object* hit = nearest_hit(ctx, ctx.g.scene.world, ray, t, 0, nullptr);
    if (hit == nullptr) {
        sky_color(ctx, ray, steps);
    } else {
        // the hit point and the surface normal there, turned toward the ray
        vector p;
        ray_point(p, ray, t);
        vector n;
        type_ops[hit->type].normal(n, *hit, p);
        if (vec_dot(ray.vect1, n) > 0.0)
            vec_negate(n, n);
        // the attributes at the point: a pattern shape's, or the object's own
        surface_info a;
        pattern_match(ctx, *hit, hit->pattern, p, &a, hit->xmult, hit->ymult);
        shade_ambient(steps.own_light, a);
        // the lamps are seen from the surface a smooth triangle stands for
        vector lit;
        lit_point(lit, *hit, p, n);
        shade_lamps(ctx, steps.own_light, a, n, lit, ray);
        shade_transmission(ctx, steps, transmitted, a, n, p, ray, weight, depth);
        shade_mirror(ctx, steps, reflected, a, n, p, ray, weight, depth);
        steps.dither = a.dither;
    }
    // a noise-free trace draws nothing, but its fold keeps the dither open
    // for the render that colours the ray from it
    if (ctx.noise_free) {
        const int16_t dither = steps.dither;
        steps.dither = 0;
        color = finish_ray_color(steps, transmitted, reflected, ctx.noise_seed);
        steps.dither = dither;
    } else {
        color = finish_ray_color(steps, transmitted, reflected, ctx.noise_seed);
    }
    ctx.fold.close_ray(steps, color);
}

void shade_ambient(trace_color& color, const surface_info& a)
{
    add_saturating(color.red, a.amb.red * a.diff.red / 255);
    add_saturating(color.green, a.amb.green * a.diff.green / 255);
    add_saturating(color.blue, a.amb.blue * a.diff.blue / 255);
}

namespace {

// Diffuse light of one lamp: k = DIST·cos / d, per channel amb·filter·k·diff / 255.
void lamp_diffuse(trace_color& color, const surface_info& a, const object& lamp, const light_filter& filter,
                  double k)
{
    const color_info& lc = lamp.attr.amb;
    add_saturating(color.red, truncate_extended(static_cast<extended>(lc.red) * filter.red * k * a.diff.red / 255.0L));
    add_saturating(color.green,
                   truncate_extended(static_cast<extended>(lc.green) * filter.green * k * a.diff.green / 255.0L));
    add_saturating(color.blue,
                   truncate_extended(static_cast<extended>(lc.blue) * filter.blue * k * a.diff.blue / 255.0L));
}

// Specular highlight of one lamp, of strength s, per channel amb·s·filter.
void lamp_specular(trace_color& color, const object& lamp, const light_filter& filter, double s)
{
    const color_info& lc = lamp.attr.amb;
    add_saturating(color.red, truncate_extended(static_cast<extended>(lc.red) * s * filter.red));
    add_saturating(color.green, truncate_extended(static_cast<extended>(lc.green) * s * filter.green));
    add_saturating(color.blue, truncate_extended(static_cast<extended>(lc.blue) * s * filter.blue));
}

} // namespace

void shade_lamps(trace_context& ctx, trace_color& color, const surface_info& a, const vector& n, const vector& p,
                 const object& ray)
{
    object& shadow_ray = ctx.shadow_ray;
    shadow_ray.loc = p;
    for (const object* lamp = ctx.g.scene.lamps; lamp != nullptr; lamp = lamp->next) {
        if (lamp->type != LAMP)
            fatal_error(error::lamp_list_not_lamp);
        // toward the lamp, unnormalised: the lamp lies at t = 1
        vec_sub(shadow_ray.vect1, lamp->loc, p);
        light_filter filter{1.0, 1.0, 1.0};
        if (ctx.g.scene.shadows) {
            double ignored = 0.0;
            const object* blocker = nearest_hit(ctx, ctx.g.scene.world, shadow_ray, ignored, 1, &filter);
            ctx.stats.stat_lamp_rays++;
            if (blocker != nullptr)
                continue;
        }
        // distance to the lamp and the unit direction L toward it
        const vector& dir = shadow_ray.vect1;
        const double d = std::sqrt(vec_dot(dir, dir));
        vector l = dir;
        vec_normalise(l);
        const double dist = lamp_distance(*lamp);
        // diffuse: by the cosine between the normal and L
        if (a.diff.red > 0 || a.diff.green > 0 || a.diff.blue > 0) {
            const double cos = vec_dot(n, l);
            if (cos > 0.0) {
                const double k = dist * cos / d;
                lamp_diffuse(color, a, *lamp, filter, k);
            }
        }
        // specular: by how close the mirrored light comes to the ray's direction
        if (a.reflect > 0) {
            vector neg_l, r;
            vec_negate(neg_l, l);
            vec_reflect(r, neg_l, n);
            const double c = -vec_dot(ray.vect1, r);
            if (c > hit_epsilon) {
                const double s = std::pow(c, a.sreflect) * dist / d * a.reflect / 255.0;
                lamp_specular(color, *lamp, filter, s);
            }
        }
    }
}

void shade_transmission(trace_context& ctx, color_steps& steps, trace_color& transmitted, const surface_info& a,
                        const vector& n, const vector& p, const object& ray, double weight, int depth)
{
    if (below_cutoff(a.trans, ctx.g.scene.threshold_int))
        return;
    if (ray.type != RAY)
        fatal_error(error::transmission_not_ray);
    if (a.index == 0.0 || ctx.g.scene.medium_index == 0.0)
        fatal_error(error::index_of_refraction_is_zero);

    // leaving the object: back into the medium, over the path since the entry
    double ratio;
    double path = 0.0;
    if (ray.inside != 0) {
        ratio = a.index / ctx.g.scene.medium_index;
        vector travelled;
        vec_sub(travelled, p, ctx.entry_point);
        path = std::sqrt(vec_dot(travelled, travelled));
    } else {
        ratio = ctx.g.scene.medium_index / a.index;
        ctx.entry_point = p;
    }
    // the refracted direction: normalise(D + (−D − cos1·N)·(1 − ratio))
    const vector& d = ray.vect1;
    vector neg_d;
    vec_negate(neg_d, d);
    const double cos1 = vec_dot(n, neg_d);
    vector bend = {neg_d.x - cos1 * n.x, neg_d.y - cos1 * n.y, neg_d.z - cos1 * n.z};
    vec_scale(bend, 1.0 - ratio);
    vector direction;
    vec_add(direction, d, bend);
    vec_normalise(direction);

    const object& refracted = secondary_ray(ctx, depth + 1, p, direction, ray.inside == 0 ? 1 : 0);
    const double w = largest_component(a.trans) * weight / 255.0;
    trace_ray(ctx, refracted, transmitted, w, depth + 1);
    ctx.stats.stat_secondary_rays++;
    steps.steps |= step_transmission;
    if (ray.inside != 0) {
        steps.steps |= step_density;
        steps.loss = {a.density, path};
    }
}

void shade_mirror(trace_context& ctx, color_steps& steps, trace_color& reflected, const surface_info& a,
                  const vector& n, const vector& p, const object& ray, double weight, int depth)
{
    if (ray.type != RAY)
        fatal_error(error::mirror_not_ray);
    if (below_cutoff(a.mirror, ctx.g.scene.threshold_int))
        return;
    // the reflected ray keeps the incoming ray's inside
    vector direction;
    vec_reflect(direction, ray.vect1, n);
    const object& mirrored = secondary_ray(ctx, depth + 1, p, direction, ray.inside);
    const double w = largest_component(a.mirror) * weight / 255.0;
    trace_ray(ctx, mirrored, reflected, w, depth + 1);
    ctx.stats.stat_secondary_rays++;
    steps.steps |= step_mirror;
    steps.mirror = a.mirror;
}

void sky_color(trace_context& ctx, const object& ray, color_steps& steps)
{
    if (ray.type != RAY)
        fatal_error(error::sky_color_not_ray);
    const object* sky = ctx.g.scene.sky;
    if (sky == nullptr)
        return;
    if (sky->type != SKY)
        fatal_error(error::sky_not_sky);
    // the share of the direction that is vertical (y) and horizontal
    const vector& d = ray.vect1;
    const double length_sq = d.x * d.x + d.y * d.y + d.z * d.z;
    const double up = d.y * d.y / length_sq;
    const double level = (d.x * d.x + d.z * d.z) / length_sq;
    const color_info& z = ctx.g.scene.zenith;
    const color_info& h = ctx.g.scene.horizon;
    trace_color& color = steps.own_light;
    add_saturating(color.red, truncate_extended(static_cast<extended>(z.red) * up + static_cast<extended>(h.red) * level));
    add_saturating(color.green,
                   truncate_extended(static_cast<extended>(z.green) * up + static_cast<extended>(h.green) * level));
    add_saturating(color.blue,
                   truncate_extended(static_cast<extended>(z.blue) * up + static_cast<extended>(h.blue) * level));
    steps.dither = sky->attr.dither;
}

} // namespace lumivex
