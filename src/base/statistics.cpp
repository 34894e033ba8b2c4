/*
 * Every function here loops over all_counters, so that list alone decides what is summed and
 * packed. The packed bytes carry no names, so reading them back needs the same list in the same
 * order.
 */
#include "base/statistics.h"

namespace lumivex {

void statistics::add(const statistics& other)
{
    for (statistics_counter c : all_counters)
        this->*c += other.*c;
}

void pack_counters(std::vector<uint8_t>& out, const statistics& s)
{
    for (statistics_counter c : all_counters) {
        // as an unsigned number: a negative count stays exact, only longer
        uint64_t v = static_cast<uint64_t>(s.*c);
        // 300 becomes 0xAC, 0x02; a negative count takes ten bytes.
        for (; v >= 0x80; v >>= 7)
            out.push_back(static_cast<uint8_t>(v | 0x80));
        out.push_back(static_cast<uint8_t>(v));
    }
}

statistics unpack_counters(const uint8_t*& at)
{
    statistics s;
    for (statistics_counter c : all_counters) {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const uint8_t byte = *at++;
            v |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        s.*c = static_cast<int64_t>(v);
    }
    return s;
}

} // namespace lumivex
