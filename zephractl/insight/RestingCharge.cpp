#include "RestingCharge.h"
#include "ChargingCheck.h"

#include <cmath>
#include <span>

namespace {
struct ChargeRow {
    double volts;
    double percent;
};

// Open-circuit voltage against charge at about 25 degrees Celsius, as battery
// makers and battery-council charts give it for a rested 12 V battery.
constexpr ChargeRow leadAcidTable[] = {
    {11.90, 0}, {12.10, 25}, {12.30, 50}, {12.50, 75}, {12.70, 100},
};
// AGM batteries rest some 0.1 V higher when full (makers' charts).
constexpr ChargeRow agmTable[] = {
    {11.80, 0}, {12.05, 25}, {12.35, 50}, {12.60, 75}, {12.85, 100},
};
// Four LiFePO4 cells at rest, as cell makers' charts give them: flat from 30
// to 70 %, so one measuring step spans tens of percent there.
constexpr ChargeRow lifepo4Table[] = {
    {12.00, 0},  {12.80, 10}, {13.00, 20}, {13.10, 30},
    {13.20, 50}, {13.30, 70}, {13.40, 90}, {13.60, 100},
};

std::span<const ChargeRow> tableFor(BatteryKind kind) {
    switch (kind) {
    case BatteryKind::agm:
        return agmTable;
    case BatteryKind::lifepo4:
        return lifepo4Table;
    case BatteryKind::leadAcid:
        break;
    }
    return leadAcidTable;
}

double interpolate(std::span<const ChargeRow> table, double volts) {
    if (volts <= table.front().volts)
        return table.front().percent;
    for (size_t i = 1; i < table.size(); ++i) {
        if (volts <= table[i].volts) {
            const ChargeRow& a = table[i - 1];
            const ChargeRow& b = table[i];
            return a.percent + (volts - a.volts) / (b.volts - a.volts) * (b.percent - a.percent);
        }
    }
    return table.back().percent;
}
} // namespace

StateOfCharge stateOfChargeAtRest(BatteryKind kind, double restingVolts) {
    const double percent = interpolate(tableFor(kind), restingVolts);
    if (kind == BatteryKind::lifepo4) // no finer than its table can tell
        return {static_cast<int>(std::lround(percent / 10.0) * 10), true};
    return {static_cast<int>(std::lround(percent)), false};
}

void RestingCharge::breakRest() {
    restSinceMs_.reset();
    mean_.clear();
}

int64_t RestingCharge::restedMs() const {
    if (!restSinceMs_ || !lastReadingMs_)
        return 0;
    return *lastReadingMs_ - *restSinceMs_;
}

std::optional<StateOfCharge> RestingCharge::update(const PowerSample& sample) {
    if (lastReadingMs_ &&
        (sample.timeMs < *lastReadingMs_ || sample.timeMs - *lastReadingMs_ > settings_.maxGapMs))
        breakRest(); // the rest was not seen throughout
    if (!sample.connected || sample.ignition == IgnitionInput::unknown)
        return std::nullopt;
    lastReadingMs_ = sample.timeMs;
    if (sample.ignition == IgnitionInput::on ||
        sample.inputVoltage > chargingThresholdsFor(settings_.kind).restingTop) {
        breakRest();
        return std::nullopt;
    }
    if (!restSinceMs_)
        restSinceMs_ = sample.timeMs;
    mean_.add(sample.timeMs, sample.inputVoltage);
    if (restedMs() < settings_.restMs)
        return std::nullopt;
    return stateOfChargeAtRest(settings_.kind, *mean_.mean());
}
