/*
 * Pins the numeric and vector helpers to fixed results, so that a change in rounding, sign or edge
 * handling shows up as a failed comparison. Most checks are exact; the tolerant ones allow only a
 * few units in the last place. The tests share no state and can run in any order. The last one is
 * compiled only where LUMIVEX_HAS_FISTTP is defined, and holds two ways of truncating against each
 * other.
 */
#include "base/numeric.h"
#include "base/vector.h"
#include "geometry/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace lumivex {
namespace {

TEST(PolarAngle, uses_the_six_decimal_constants_and_puts_the_negative_axis_at_minus_pi)
{
    // The origin counts as the negative half turn, and y = 0 with x below zero gives the negative
    // end of the range, not the positive. The true value of pi would fail here: it differs from
    // 3.141592 in the seventh decimal, far beyond the tolerance.
    struct {
        double x, y, expected;
    } cases[] = {
        {0, 0, -1.570796},
        {0, 2, 1.570796},
        {0, -2, -1.570796},
        {-1, 0, -3.141592},
        {-1, 1, 3.141592 - std::atan(1.0)},
        {-1, -1, std::atan(1.0) - 3.141592},
        {1, -1, -std::atan(1.0)},
        {2, 0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(polar_angle(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(DitherNoise, follows_the_fixed_sequence_from_seed_43)
{
    // dither_noise updates the seed it is given, so each draw depends on the one before. Checking
    // the seed as well as the value catches a wrong state at the draw where it arises.
    int16_t seed = initial_noise_seed;
    const int16_t values[] = {176, -64, 44, -24, 155, 173, -39, 58};
    const int16_t seeds[] = {3236, -25819, 15854, -22209, 17240, 13433, -2334, 26323};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dither_noise(seed), values[i]) << "draw " << i;
        EXPECT_EQ(seed, seeds[i]) << "draw " << i;
    }
}

TEST(VectorOps, reflect_cross_and_scaled_pair)
{
    // The dot product of d and n is -1, so d - 2(d·n)n gives (1, 1, 0).
    vector d{1, -1, 0};
    const vector n{0, 1, 0};
    vec_reflect(d, d, n);   // the destination may be the direction itself
    EXPECT_EQ(d.x, 1);
    EXPECT_EQ(d.y, 1);
    EXPECT_EQ(d.z, 0);

    vector out;
    vec_cross(out, vector{1, 0, 0}, vector{0, 1, 0});
    EXPECT_EQ(out.z, 1);
    vec_cross(out, vector{0, 1, 0}, vector{1, 0, 0});
    EXPECT_EQ(out.z, -1);

    vector v{1, 1, 1};
    const vector p{1, 2, 3};
    // Adds both scaled vectors to what v already holds: 1 + 0.5 × 3 + 0.5 × 3 = 4 for z. Halves
    // are exact in binary, so exact comparison works.
    vec_add_scaled_pair(v, 0.5, p, 0.5, p);
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.y, 3);
    EXPECT_EQ(v.z, 4);
}

TEST(VectorOps, normalising_a_zero_vector_leaves_it_zero)
{
    // Dividing by the zero length would give NaN, which compares unequal to 0.0 and would fail
    // these checks.
    vector v{0, 0, 0};
    vec_normalise(v);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.0);
    vector w{3, 0, 4};
    vec_normalise(w);
    EXPECT_DOUBLE_EQ(w.x, 0.6);
    EXPECT_DOUBLE_EQ(w.z, 0.8);
}

TEST(RayPoint, measures_distance_in_units_of_the_direction)
{
    object ray{};
    ray.type = RAY;
    ray.loc = {1, 2, 3};
    // The direction has length 2 and is not normalised, so distance 1 moves y from 2 to 4.
    ray.vect1 = {0, 2, 0};
    vector p;
    ray_point(p, ray, 0.0);
    EXPECT_EQ(p.y, 2);
    ray_point(p, ray, 1.0);
    EXPECT_EQ(p.y, 4);
}

TEST(Truncation, is_extended_saturating_and_maps_nan_to_zero)
{
    // 0.6 × 255 lies just below 153 in extended precision
    EXPECT_EQ(truncate_extended(static_cast<extended>(0.6) * 255.0L), 152);
    EXPECT_EQ(truncate_extended(static_cast<extended>(0.999) * 255.0L), 254);
    // Truncation goes towards zero, where rounding down would give -3.
    EXPECT_EQ(truncate_extended(-2.9L), -2);
    EXPECT_EQ(truncate_extended(std::numeric_limits<extended>::quiet_NaN()), 0);
    EXPECT_EQ(truncate_extended(1e300L), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(truncate_extended(-1e300L), std::numeric_limits<int64_t>::min());
    // Keeps the low 16 bits as a signed value: 70000 - 65536 = 4464, and 40000 - 65536 = -25536.
    EXPECT_EQ(low_16_bits(70000), 4464);
    EXPECT_EQ(low_16_bits(40000), -25536);

    int32_t c = std::numeric_limits<int32_t>::max() - 1;
    add_saturating(c, 10);
    EXPECT_EQ(c, std::numeric_limits<int32_t>::max());
    add_saturating(c, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(c, std::numeric_limits<int32_t>::min());
}

#ifdef LUMIVEX_HAS_FISTTP
// The truncation without a rounding-mode switch must agree with the
// language's conversion on every value in range: integers and their
// neighbours, halves, the edges of the 64-bit range, denormals, and products
// of the shapes the lamp, sky and density steps truncate.
TEST(Truncation, fisttp_agrees_with_the_portable_conversion_everywhere_in_range)
{
    // Must come first: on a processor without the instruction, running it would fault instead of
    // failing the test.
    ASSERT_TRUE(fisttp_available());
    std::vector<extended> values = {0.0L, -0.0L, 0.5L, -0.5L, 1.0L, -1.0L, 0.999999999L, -0.999999999L,
                                    std::numeric_limits<extended>::denorm_min(),
                                    -std::numeric_limits<extended>::denorm_min(),
                                    9223372036854775807.0L - 1.0L, -9223372036854775807.0L};
    for (int64_t n = -1000; n <= 1000; ++n) {
        // The neighbours catch rounding in place of truncation: the value just below 3 must give
        // 2, though the nearest integer is 3.
        const extended x = static_cast<extended>(n);
        values.insert(values.end(), {x, x + 0.5L, std::nextafter(x, 1e30L), std::nextafter(x, -1e30L)});
    }
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // With a factor of at most 1, an exponent up to 62 keeps the magnitude within 2 to the 62nd,
    // inside the 64-bit range.
    std::uniform_int_distribution<int> exponent(-70, 62);
    for (int i = 0; i < 200000; ++i) {
        values.push_back(std::ldexp(static_cast<extended>(unit(random)), exponent(random)));
        const double k = unit(random), channel = 255.0 * unit(random), filter = 255.0 * unit(random);
        values.push_back(static_cast<extended>(channel) * filter * k * channel / 255.0L);
    }
    int64_t disagreements = 0;
    for (const extended v : values) {
        // The language leaves conversion of a value outside the integer's range undefined, so the
        // portable side has no answer to compare with there.
        if (v >= 9223372036854775807.0L || v <= -9223372036854775808.0L)
            continue;
        if (truncate_in_range_fisttp(v) != truncate_in_range_portable(v))
            ++disagreements;
        EXPECT_EQ(truncate_extended(v), truncate_in_range_portable(v));
    }
    EXPECT_EQ(disagreements, 0);
}
#endif

} // namespace
} // namespace lumivex
