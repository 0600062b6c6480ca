/*
 * Chooses a cache entry in one pass: an equal key ends the search at once, while the first empty
 * entry and the farthest key are remembered as fallbacks.
 */
#include "VoltageCache.h"

#include <cmath>
#include <cstddef>

VoltageCacheChoice chooseVoltageCacheEntry(std::span<const float> keys,
                                           std::span<const bool> filled, float volts) {
    int firstEmpty = -1;
    int farthest = -1;
    float largestDistance = 0.0f;
    const std::size_t count = keys.size() < filled.size() ? keys.size() : filled.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int entry = static_cast<int>(i);
        if (!filled[i]) {
            if (firstEmpty < 0) {
                firstEmpty = entry;
            }
            continue;
        }
        if (keys[i] == volts) {
            return {entry, true};
        }
        const float distance = std::fabs(std::fabs(volts) - std::fabs(keys[i]));
        // Strictly greater, so the first of equals wins: for 13.0 with keys 12.0 and 14.0, both
        // 1.0 away, the 12.0 entry is chosen.
        if (distance > largestDistance) {
            largestDistance = distance;
            farthest = entry;
        }
    }
    if (firstEmpty >= 0) {
        return {firstEmpty, false};
    }
    if (farthest >= 0) {
        return {farthest, false};
    }
    return {0, false};
}
