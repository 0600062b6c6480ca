#include "VoltageText.h"

#include <cmath>
#include <cstdio>

namespace {

// prefix followed by "%.1f" of volts, with halves rounded away from zero so
// that every C library prints the same digits. A float times ten is exact in
// double, so the rounding decision is made on the exact value. Values that
// are no numbers get the same text everywhere.
std::string oneDecimal(const char* prefix, float volts) {
    char text[64];
    if (std::isnan(volts)) {
        std::snprintf(text, sizeof text, "%snan", prefix);
    } else if (std::isinf(volts)) {
        std::snprintf(text, sizeof text, "%s%sinf", prefix, volts < 0 ? "-" : "");
    } else {
        const double tenths = std::round(static_cast<double>(volts) * 10.0);
        std::snprintf(text, sizeof text, "%s%.1f", prefix, tenths / 10.0);
    }
    return text;
}

} // namespace

std::string trayVoltageText(float volts) {
    if (volts == -1.0f) {
        return "--.-";
    }
    return oneDecimal(volts < 10.0f ? "0" : "", volts);
}
