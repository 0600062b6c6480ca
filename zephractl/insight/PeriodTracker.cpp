#include "PeriodTracker.h"

#include <algorithm>

namespace {
// A reading stands for the time since the one before, up to this much.
constexpr int64_t longestReadingWeightMs = 5'000;
} // namespace

void keepRestingCharge(Period& period, const StateOfCharge& charge) {
    if (period.kind == PeriodKind::parked &&
        (!period.restingCharge || period.restingCharge->restedMs <= charge.restedMs))
        period.restingCharge = charge;
}

bool PeriodTracker::atCutOff() const {
    return open_ && settings_.cutOffVolts > 0 &&
           open_->endVolts <= settings_.cutOffVolts + settings_.cutOffMarginVolts;
}

Period PeriodTracker::snapshot() const {
    Period period = *open_;
    if (period.kind == PeriodKind::drive && chargingSeconds_ > 0) {
        period.meanChargingVolts = chargingVoltSeconds_ / chargingSeconds_;
        period.chargingVerdict = chargingVerdictOf(*period.meanChargingVolts, settings_.charging);
    }
    return period;
}

std::optional<Period> PeriodTracker::close(PeriodEnd end, int64_t endMs) {
    if (!open_)
        return std::nullopt;
    Period period = snapshot();
    period.end = end;
    period.endMs = endMs;
    open_.reset();
    return period;
}

void PeriodTracker::open(PeriodKind kind, const PowerSample& sample) {
    open_ = Period{};
    resumedAfterStop_ = false;
    open_->kind = kind;
    open_->startMs = open_->endMs = sample.timeMs;
    open_->startVolts = open_->endVolts = sample.inputVoltage;
    open_->lowestVolts = open_->highestVolts = sample.inputVoltage;
    open_->highestTemperature = sample.temperature;
    chargingVoltSeconds_ = chargingSeconds_ = 0;
}

void PeriodTracker::add(const PowerSample& sample) {
    Period& p = *open_;
    const int64_t weightMs =
        lastReadingMs_ ? std::min(sample.timeMs - *lastReadingMs_, longestReadingWeightMs) : 0;
    if (p.kind == PeriodKind::drive && chargingVerdict_ == Verdict::high)
        p.highChargingSeconds += static_cast<double>(weightMs) / 1000.0;
    if (lastReadingMs_ && p.kind == PeriodKind::drive &&
        sample.inputVoltage > settings_.charging.restingTop) {
        chargingVoltSeconds_ += sample.inputVoltage * static_cast<double>(weightMs) / 1000.0;
        chargingSeconds_ += static_cast<double>(weightMs) / 1000.0;
    }
    if (restingCharge_)
        keepRestingCharge(p, *restingCharge_);
    p.endMs = sample.timeMs;
    p.endVolts = sample.inputVoltage;
    p.lowestVolts = std::min(p.lowestVolts, sample.inputVoltage);
    p.highestVolts = std::max(p.highestVolts, sample.inputVoltage);
    p.highestTemperature = std::max(p.highestTemperature, sample.temperature);
}

std::optional<Period> PeriodTracker::update(const PowerSample& sample) {
    std::optional<Period> ended;
    const bool clockBack = lastSampleMs_ && sample.timeMs < *lastSampleMs_;
    const bool gap = lastReadingMs_ && sample.timeMs - *lastReadingMs_ > settings_.maxGapMs;
    lastSampleMs_ = sample.timeMs;
    if (open_ && (clockBack || gap)) {
        const PeriodEnd why = atCutOff()          ? PeriodEnd::cutOff
                              : resumedAfterStop_ ? PeriodEnd::serveStopped
                                                  : PeriodEnd::unknown;
        ended = close(why, open_->endMs);
        lastReadingMs_.reset();
    }
    resumedAfterStop_ = false; // went on in time, or ended
    const std::optional<Crank> crank = cranks_.update(sample);
    if (!sample.connected)
        return ended;

    const IgnitionInput ignition = sample.ignition;
    if (ignition != IgnitionInput::unknown) {
        const PeriodKind kind =
            ignition == IgnitionInput::on ? PeriodKind::drive : PeriodKind::parked;
        if (open_ && open_->kind != kind)
            ended = close(PeriodEnd::ignition, sample.timeMs);
        if (!open_) {
            open(kind, sample);
            lastReadingMs_ = sample.timeMs;
            return ended;
        }
    }
    if (open_) {
        add(sample);
        if (crank && open_->kind == PeriodKind::drive) {
            ++open_->starts;
            if (crank->verdict == Verdict::low)
                ++open_->weakStarts;
        }
    }
    lastReadingMs_ = sample.timeMs;
    return ended;
}

void PeriodTracker::resume(const Period& period, bool serveStopped) {
    open_ = period;
    resumedAfterStop_ = serveStopped;
    open_->end = PeriodEnd::unknown;
    chargingSeconds_ =
        period.meanChargingVolts ? static_cast<double>(period.endMs - period.startMs) / 1000.0 : 0;
    chargingVoltSeconds_ = period.meanChargingVolts.value_or(0) * chargingSeconds_;
    lastReadingMs_ = lastSampleMs_ = period.endMs;
}

std::optional<Period> PeriodTracker::finish() {
    if (!open_)
        return std::nullopt;
    return close(atCutOff() ? PeriodEnd::cutOff : PeriodEnd::pcOff, open_->endMs);
}

std::optional<Period> PeriodTracker::current() const {
    if (!open_)
        return std::nullopt;
    return snapshot();
}
