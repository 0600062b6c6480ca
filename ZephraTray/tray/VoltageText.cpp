#include "VoltageText.h"

#include <cmath>
#include <cstdio>

namespace {

// "%.1f" with halves rounded away from zero, so that every C library prints
// the same digits. A float times ten is exact in double, so the rounding
// decision is made on the exact value.
std::string oneDecimal(float volts) {
    if (std::isnan(volts)) {
        return "nan";
    }
    if (std::isinf(volts)) {
        return volts < 0 ? "-inf" : "inf";
    }
    const double tenths = std::round(static_cast<double>(volts) * 10.0);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
    return text;
}

} // namespace

std::string trayVoltageText(float volts) {
    if (volts == -1.0f) {
        return "--.-";
    }
    if (volts < 10.0f) {
        return "0" + oneDecimal(volts);
    }
    return oneDecimal(volts);
}
