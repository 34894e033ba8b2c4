#include "trace/observer.h"

#include "base/report.h"

namespace lumivex {

void view_setup(view_constants& view, const image_settings& image)
{
    view.half_x = static_cast<int16_t>(image.x_res / 2);
    view.half_y = static_cast<int16_t>(image.y_res / 2);
    view.x_scale = image.x_res * image.foc_length * image.aspect / 60.0;
    view.y_scale = image.y_res * image.foc_length / 70.0;
}

static bool is_zero(const vector& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

void observer_basis(global_info& g)
{
    if (g.scene.observer == nullptr)
        fatal_error(error::no_observer);
    object& eye = *g.scene.observer;
    // LOOKAT equal to POS leaves no viewing direction
    if (is_zero(eye.vect1))
        fatal_error(error::lookat_equals_pos);
    // F: the unit viewing direction
    vec_normalise(eye.vect1);
    const vector& f = eye.vect1;
    // the horizontal axis, UP × F; zero when UP is zero or parallel to F
    vec_cross(g.view.view_h, eye.vect2, f);
    if (is_zero(g.view.view_h))
        fatal_error(error::up_along_view);
    // a picture with pixels needs both scales to spread its rays
    if (g.image.x_res > 0 && g.image.y_res > 0 && (g.view.x_scale == 0.0 || g.view.y_scale == 0.0))
        fatal_error(error::view_scale_zero);
    // the vertical axis, F × view_h: the part of UP perpendicular to F
    vec_cross(g.view.view_v, f, g.view.view_h);
    vec_normalise(g.view.view_v);
    vec_normalise(g.view.view_h);
}

namespace {

// The ray from the observer along F + dx·view_h + dy·view_v, left
// unnormalised (its length is at least 1).
void ray_through(const global_info& g, double dx, double dy, object& ray)
{
    ray.loc = g.scene.observer->loc;
    ray.vect1 = g.scene.observer->vect1;
    vec_add_scaled_pair(ray.vect1, dx, g.view.view_h, dy, g.view.view_v);
    ray.inside = 0;
}

} // namespace

void primary_ray(const global_info& g, int16_t column, int16_t row, object& ray)
{
    if (ray.type != RAY)
        fatal_error(error::primary_ray_not_ray);
    // offsets from the image centre; left of it and above it are positive
    const double dx = static_cast<double>(g.view.half_x - column) / g.view.x_scale;
    const double dy = static_cast<double>(g.view.half_y - row) / g.view.y_scale;
    ray_through(g, dx, dy, ray);
}

void primary_ray_at(const global_info& g, int16_t column, int16_t row, double right, double down, object& ray)
{
    if (ray.type != RAY)
        fatal_error(error::primary_ray_not_ray);
    // the pixel's offsets from the centre, moved by the sub-pixel position
    // (x − 0.0 is x exactly, so the pixel centre gives primary_ray's ray)
    const double dx = (static_cast<double>(g.view.half_x - column) - right) / g.view.x_scale;
    const double dy = (static_cast<double>(g.view.half_y - row) - down) / g.view.y_scale;
    ray_through(g, dx, dy, ray);
}

} // namespace lumivex
