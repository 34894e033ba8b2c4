// The pinhole observer: view constants, the view axes and primary rays.
#pragma once

#include "geometry/object.h"
#include "scene/settings.h"

namespace lumivex {

// half_x, half_y, x_scale and y_scale from the final image settings.
void view_setup(view_constants& view, const image_settings& image);

// Normalises the viewing direction in place and builds view_h and view_v.
void observer_basis(global_info& g);

// Fills ray with the primary ray through pixel (column, row); row 0 is the top.
void primary_ray(const global_info& g, int16_t column, int16_t row, object& ray);

// Fills ray with the primary ray through the point (column + right, row + down)
// of the image, the offsets in pixels; zero offsets give primary_ray's ray.
void primary_ray_at(const global_info& g, int16_t column, int16_t row, double right, double down, object& ray);

} // namespace lumivex
