#include "base/vector.h"

namespace lumivex {

double polar_angle(double x, double y)
{
    if (x == 0.0)
        return y > 0.0 ? 1.570796 : -1.570796;
    if (x > 0.0)
        return std::atan(y / x);
    if (y > 0.0)
        return 3.141592 - std::atan(y / -x);
    return std::atan(y / x) - 3.141592;
}

int16_t dither_noise(int16_t& noise_seed)
{
    // 16-bit wrap of seed·73 + 97, done in unsigned arithmetic to stay defined
    const uint16_t next = static_cast<uint16_t>(static_cast<uint16_t>(noise_seed) * 73u + 97u);
    noise_seed = static_cast<int16_t>(next);
    return static_cast<int16_t>(noise_seed % 255);
}

} // namespace lumivex
