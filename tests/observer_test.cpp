/*
 * Checks how a pixel becomes a ray from the observer. view_setup turns the image settings into a
 * half size and scales, observer_basis turns the observer record into the view's axes, and
 * primary_ray combines both, so they must run in that order. Any change to the image settings
 * needs view_setup again. Views that give no usable axes or scale end in a fatal error, told apart
 * by its location number.
 */
#include "base/report.h"
#include "object_builders.h"
#include "trace/observer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lumivex {
namespace {

using testing::object_store;

// Gives the location of the fatal error observer_basis raises, or 0 when it raises none.
int fatal_location(global_info& g) { return testing::fatal_of([&] { observer_basis(g); }).location; }

// Makes a new observer the current one. The store keeps its records in a deque, so the returned
// reference stays valid as more are added. vect1 holds the unnormalised way from pos to lookat.
object& observer(object_store& s, vector pos, vector lookat, vector up = {0, 1, 0})
{
    object& eye = s.fresh(OBSERVER);
    eye.loc = pos;
    vec_sub(eye.vect1, lookat, pos);
    eye.vect2 = up;
    s.g.scene.observer = &eye;
    return eye;
}

TEST(ViewSetup, defaults_cover_one_unit_sideways_and_point_seven_up)
{
    object_store s;
    view_setup(s.g.view, s.g.image);
    EXPECT_EQ(s.g.view.half_x, 320);
    EXPECT_EQ(s.g.view.half_y, 200);
    EXPECT_DOUBLE_EQ(s.g.view.x_scale, 320.0);
    // The scale is about 285.7, so the top row lies 200 / 285.7 = 0.7 up, while the left column
    // lies 320 / 320 = 1 sideways.
    EXPECT_DOUBLE_EQ(s.g.view.y_scale, 400 * 50.0 / 70.0);

    observer(s, {0, 0, 0}, {0, 0, 1});
    observer_basis(s.g);
    // The origin and the inside count start with wrong values, to show that primary_ray resets
    // both.
    object ray = s.ray({9, 9, 9}, {0, 0, 0});
    ray.inside = 1;
    primary_ray(s.g, 0, 0, ray);
    // view_h points to the observer's left: +x seen from −z looking toward +z
    EXPECT_DOUBLE_EQ(ray.vect1.x, 1.0);
    EXPECT_DOUBLE_EQ(ray.vect1.y, 0.7);
    EXPECT_DOUBLE_EQ(ray.vect1.z, 1.0);
    EXPECT_EQ(ray.loc.x, 0);
    EXPECT_EQ(ray.inside, 0);
    primary_ray(s.g, 320, 200, ray);
    EXPECT_EQ(ray.vect1.x, 0.0);
    EXPECT_EQ(ray.vect1.y, 0.0);
}

TEST(ObserverBasis, up_along_z_looking_along_x)
{
    object_store s;
    view_setup(s.g.view, s.g.image);
    object& eye = observer(s, {0, 0, 0}, {5, 0, 0}, {0, 0, 1});
    observer_basis(s.g);
    // observer_basis writes the unit direction back into the observer record: the length 5 becomes
    // 1.
    EXPECT_EQ(eye.vect1.x, 1.0);
    EXPECT_DOUBLE_EQ(s.g.view.view_h.y, 1.0);
    EXPECT_DOUBLE_EQ(s.g.view.view_v.z, 1.0);
    object ray = s.ray({}, {});
    primary_ray(s.g, 0, 0, ray);
    EXPECT_GT(ray.vect1.x, 0);
    EXPECT_GT(ray.vect1.y, 0);
    EXPECT_GT(ray.vect1.z, 0);
}

TEST(ObserverBasis, degenerate_views_are_reported_in_order)
{
    object_store s;
    view_setup(s.g.view, s.g.image);
    // No observer is set yet, which gives location 1. The next views fail because the direction is
    // zero, because up is parallel to it, and because up itself is zero.
    EXPECT_EQ(fatal_location(s.g), 1);
    observer(s, {1, 2, 3}, {1, 2, 3});
    EXPECT_EQ(fatal_location(s.g), 610);
    observer(s, {0, 0, 0}, {0, 5, 0});
    EXPECT_EQ(fatal_location(s.g), 611);
    observer(s, {0, 0, 0}, {0, 0, 5}, {0, 0, 0});
    EXPECT_EQ(fatal_location(s.g), 611);
    s.g.image.aspect = 0.0;
    view_setup(s.g.view, s.g.image);
    // A new record each time, since observer_basis changes the one it is given.
    observer(s, {0, 0, 0}, {0, 0, 5});
    EXPECT_EQ(fatal_location(s.g), 612);
    // an image without pixels needs no scale
    s.g.image.y_res = 0;
    view_setup(s.g.view, s.g.image);
    observer(s, {0, 0, 0}, {0, 0, 5});
    EXPECT_EQ(fatal_location(s.g), 0);
}

TEST(PrimaryRay, sub_pixel_offsets_move_the_ray_within_the_pixel)
{
    object_store s;
    s.g.image.x_res = 7;
    s.g.image.y_res = 5;
    // Odd sizes, an uneven aspect and a skewed view give components that are not round, so a
    // different order of arithmetic would show in the last bits.
    s.g.image.aspect = 0.536;
    view_setup(s.g.view, s.g.image);
    observer(s, {0.3, 1.2, -4}, {0.1, 0.4, 2}, {0.1, 1, 0.2});
    observer_basis(s.g);
    object classic = s.ray({}, {});
    object offset = s.ray({}, {});
    for (int16_t row = 0; row < 5; ++row) {
        for (int16_t column = 0; column < 7; ++column) {
            primary_ray(s.g, column, row, classic);
            // the pixel centre: the classic ray, bit for bit
            primary_ray_at(s.g, column, row, 0.0, 0.0, offset);
            // memcmp is stricter than ==, since it also tells 0.0 from -0.0.
            EXPECT_EQ(std::memcmp(&offset.vect1, &classic.vect1, sizeof(vector)), 0) << column << ", " << row;
            EXPECT_EQ(std::memcmp(&offset.loc, &classic.loc, sizeof(vector)), 0);
            // a whole pixel to the right and down: the next pixel's ray
            if (column + 1 < 7 && row + 1 < 5) {
                primary_ray(s.g, static_cast<int16_t>(column + 1), static_cast<int16_t>(row + 1), classic);
                primary_ray_at(s.g, column, row, 1.0, 1.0, offset);
                EXPECT_EQ(std::memcmp(&offset.vect1, &classic.vect1, sizeof(vector)), 0) << column << ", " << row;
            }
        }
    }
    // a third of a pixel right moves the ray a third of the way to the next
    primary_ray(s.g, 3, 2, classic);
    object next = s.ray({}, {});
    primary_ray(s.g, 4, 2, next);
    primary_ray_at(s.g, 3, 2, 1.0 / 3.0, 0.0, offset);
    // The direction is not normalised, so it changes linearly with the column. One third has no
    // exact double, hence a tolerance here instead of equal bits.
    EXPECT_NEAR(offset.vect1.x, classic.vect1.x + (next.vect1.x - classic.vect1.x) / 3.0, 1e-12);
    EXPECT_NEAR(offset.vect1.z, classic.vect1.z + (next.vect1.z - classic.vect1.z) / 3.0, 1e-12);
}

} // namespace
} // namespace lumivex
