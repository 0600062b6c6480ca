#include "CrankDetector.h"

#include <algorithm>

void CrankDetector::reset() {
    phase_ = Phase::watching;
    recent_.clear();
    last_.reset();
}

std::optional<double> CrankDetector::levelBefore(int64_t timeMs) const {
    double sum = 0;
    int count = 0;
    for (const Reading& r : recent_) {
        if (r.timeMs >= timeMs - settings_.levelMs && r.timeMs < timeMs) {
            sum += r.volts;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

// The part of the interval between two readings spent below lowVolts, the
// voltage taken as straight between them.
void CrankDetector::addBelowLow(const Reading& from, const Reading& to) {
    const double low = settings_.lowVolts;
    const double seconds = static_cast<double>(to.timeMs - from.timeMs) / 1000.0;
    const bool fromBelow = from.volts < low;
    const bool toBelow = to.volts < low;
    if (fromBelow && toBelow) {
        crank_.secondsBelowLow += seconds;
    } else if (fromBelow != toBelow) {
        const double share = (low - from.volts) / (to.volts - from.volts); // where it crosses
        crank_.secondsBelowLow += fromBelow ? share * seconds : (1 - share) * seconds;
    }
}

std::optional<Crank> CrankDetector::update(const PowerSample& sample) {
    // Two readings can share a millisecond (a tick's report and a fast one):
    // only a time before the last one is the clock going back.
    if (!sample.connected || (last_ && sample.timeMs < last_->timeMs)) {
        reset(); // no reading, or the clock went back: no start can be followed across
        return std::nullopt;
    }
    const Reading reading{sample.timeMs, sample.inputVoltage};
    const std::optional<Reading> previous = last_;
    last_ = reading;

    switch (phase_) {
    case Phase::watching: {
        const std::optional<double> level = levelBefore(reading.timeMs);
        if (level && reading.volts < *level - settings_.sagVolts) {
            phase_ = Phase::sagging;
            crank_ = Crank{};
            crank_.timeMs = reading.timeMs;
            crank_.beforeVolts = *level;
            crank_.minimumVolts = reading.volts;
            addBelowLow(*previous, reading);
            return std::nullopt;
        }
        recent_.push_back(reading);
        while (recent_.front().timeMs < reading.timeMs - settings_.levelMs)
            recent_.pop_front();
        return std::nullopt;
    }
    case Phase::sagging:
        addBelowLow(*previous, reading);
        crank_.minimumVolts = std::min(crank_.minimumVolts, reading.volts);
        if (reading.volts >= crank_.beforeVolts - settings_.recoveredWithinVolts) {
            phase_ = Phase::after;
            recoveredMs_ = reading.timeMs;
            afterSum_ = reading.volts;
            afterCount_ = 1;
        } else if (reading.timeMs - crank_.timeMs > settings_.maxCrankMs) {
            reset(); // a load that stays: no start
        }
        return std::nullopt;
    case Phase::after:
        if (reading.timeMs - recoveredMs_ < settings_.afterMs) {
            afterSum_ += reading.volts;
            ++afterCount_;
            return std::nullopt;
        }
        crank_.afterVolts = afterSum_ / afterCount_;
        crank_.verdict =
            crank_.minimumVolts < settings_.weakBelowVolts ? Verdict::low : Verdict::normal;
        recent_.clear();
        recent_.push_back(reading);
        phase_ = Phase::watching;
        return crank_;
    }
    return std::nullopt;
}
