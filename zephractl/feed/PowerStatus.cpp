#include "PowerStatus.h"

#include <cmath>

namespace {
// Readings and limits are shown to the hundredth of a volt; they are compared
// as shown, so that a reading that reads as the limit counts as at the limit.
long long hundredths(double volts) {
    return std::llround(volts * 100.0);
}
} // namespace

IgnitionState nextIgnitionState(IgnitionState previous, double ignitionVoltage,
                                const SupplyLimits& limits) {
    const long long ignition = hundredths(ignitionVoltage);
    if (ignition >= hundredths(limits.ignitionHigh))
        return IgnitionState::on;
    if (ignition <= hundredths(limits.ignitionLow))
        return IgnitionState::off;
    return previous == IgnitionState::unknown ? IgnitionState::off : previous;
}

bool inputNearCutOff(double inputVoltage, const SupplyLimits& limits, double margin) {
    return hundredths(inputVoltage) <= hundredths(limits.minInputAllRailsOn + margin);
}
