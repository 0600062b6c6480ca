#include "RestingCharge.h"
#include "ChargeTables.h"
#include "ChargingCheck.h"

#include <cmath>

StateOfCharge stateOfChargeAtRest(BatteryKind kind, double restingVolts, double spreadVolts) {
    const ChargeBand band = chargeBandAt(kind, restingVolts);
    const double low =
        spreadVolts > 0 ? chargeBandAt(kind, restingVolts - spreadVolts).low : band.low;
    const double high =
        spreadVolts > 0 ? chargeBandAt(kind, restingVolts + spreadVolts).high : band.high;
    StateOfCharge charge;
    charge.low = static_cast<int>(std::floor(low + 1e-9));
    charge.high = static_cast<int>(std::ceil(high - 1e-9));
    charge.percent = static_cast<int>(std::lround(band.middle));
    const bool wide = charge.high - charge.low > 20;
    if (wide) // no finer than the band can tell
        charge.percent = static_cast<int>(std::lround(band.middle / 10.0) * 10);
    // LiFePO4's resting voltage hardly moves between 30 and 70 %: from the
    // voltage alone its charge is always rough.
    charge.rough = wide || kind == BatteryKind::lifepo4;
    return charge;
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
    StateOfCharge charge = stateOfChargeAtRest(settings_.kind, *mean_.mean());
    charge.restedMs = restedMs();
    charge.timeMs = sample.timeMs;
    return charge;
}

std::optional<StateOfCharge> StandCharge::update(const PowerSample& sample) {
    madeNow_ = false;
    if (!sample.connected)
        return figure_;
    const double restingTop = chargingThresholdsFor(settings_.kind).restingTop;
    if (!decided_) {
        decided_ = true;
        if (!stand_)
            return std::nullopt;
        stoodMs_ = sample.timeMs - stand_->lastReadingMs;
        if (stoodMs_ <= settings_.minStandMs)
            return std::nullopt;
        if (!stand_->ignitionKnown)
            miss_ = StandMiss::ignitionUnknown;
        else if (!stand_->parked)
            miss_ = StandMiss::afterDrive;
        else if (stoodMs_ < settings_.restMs)
            miss_ = StandMiss::tooShort;
        else if (sample.inputVoltage > restingTop)
            miss_ = StandMiss::charged;
        if (miss_)
            return std::nullopt;
        volts_ = sample.inputVoltage;
        figure_ = stateOfChargeAtRest(settings_.kind, volts_, stepVolts_ / 2);
        figure_->route = RestRoute::stood;
        figure_->restedMs = stoodMs_;
        figure_->timeMs = sample.timeMs;
        madeNow_ = true;
        return figure_;
    }
    if (figure_ && (sample.inputVoltage > restingTop ||
                    sample.inputVoltage < volts_ - settings_.crankSagVolts))
        figure_.reset(); // charged or cranked since: no longer what the battery holds
    return figure_;
}
