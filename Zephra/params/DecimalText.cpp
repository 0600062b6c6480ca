#include "DecimalText.h"

#include <cmath>
#include <cstdio>

std::string formatTwoDecimals(float value) {
    // A float has a 24-bit significand, so value * 100 (7 more bits) is exact in
    // double: the only rounding is the one below, halves away from zero.
    const double hundredths = std::round(static_cast<double>(value) * 100.0);
    if (!std::isfinite(hundredths) || std::fabs(hundredths) >= 9.0e18) {
        // Not a number, infinite, or so large that it has no fraction to round.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
        return buffer;
    }
    const long long magnitude = std::llabs(static_cast<long long>(hundredths));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", std::signbit(value) ? "-" : "",
                  magnitude / 100, magnitude % 100);
    return buffer;
}
