// Real-to-integer truncation and saturating colour arithmetic, in one place.
//
// Every truncation of a computed real evaluates the truncated expression in
// long double (the x87 extended type on x86) and truncates that value, so that
// 0.6 × 255 gives 152 and not the 153 a rounded double would give.  NaN
// truncates to 0 and values beyond the target range saturate at its limits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumivex {

using extended = long double;

// The conversion of the language, for a value known to lie within the 64-bit
// range.  On the x87 unit the compiler brackets its fistp with two loads of
// the control word, to switch the rounding mode to truncation and back: the
// switches cost more than the lamp arithmetic around them.
inline int64_t truncate_in_range_portable(extended value)
{
    return static_cast<int64_t>(value);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && __LDBL_MANT_DIG__ == 64
#define LUMIVEX_HAS_FISTTP 1

// SSE3's fisttp truncates toward zero whatever the rounding mode, so the
// control word stays as it is; for a value within range it gives exactly the
// portable conversion's result.
inline int64_t truncate_in_range_fisttp(extended value)
{
    static_assert(std::numeric_limits<extended>::digits == 64, "fisttp takes the x87 extended type");
    int64_t result;
    asm("fisttpll %0" : "=m"(result) : "t"(value) : "st");
    return result;
}

// Whether this processor has fisttp: known when the build targets SSE3,
// otherwise asked of the processor (one load and test of a word that the
// runtime fills before main).
inline bool fisttp_available()
{
#ifdef __SSE3__
    return true;
#else
    return __builtin_cpu_supports("sse3");
#endif
}
#endif

// The real truncated toward zero to a 64-bit integer; NaN gives 0.
inline int64_t truncate_extended(extended value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<extended>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (value <= static_cast<extended>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
#ifdef LUMIVEX_HAS_FISTTP
    if (fisttp_available())
        return truncate_in_range_fisttp(value);
#endif
    return truncate_in_range_portable(value);
}

// The low 16 bits of an integer, as a signed 16-bit value (70000 is 4464).
inline int16_t low_16_bits(int64_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xffffu));
}

inline int32_t saturate_32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// One addition to a colour accumulator; the sum saturates at the 32-bit limits.
inline void add_saturating(int32_t& component, int64_t amount)
{
    const int64_t limit = std::numeric_limits<int64_t>::max() / 2;
    if (amount > limit)
        amount = limit;
    if (amount < -limit)
        amount = -limit;
    component = saturate_32(static_cast<int64_t>(component) + amount);
}

// One subtraction from a colour accumulator, saturating like add_saturating;
// the lowest 64-bit value has no negation and takes the highest instead.
inline void subtract_saturating(int32_t& component, int64_t amount)
{
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    add_saturating(component, amount < -highest ? highest : -amount);
}

} // namespace lumivex
