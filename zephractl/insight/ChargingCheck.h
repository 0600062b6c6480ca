#pragma once

#include "BatteryKind.h"
#include "PowerSample.h"
#include "RollingMean.h"
#include "Verdict.h"

#include <cstdint>

// Volts for the charging verdict of one kind of battery. Normal runs from
// lowBelow to highAbove; a verdict of low or high clears only `hysteresis`
// back inside that band.
struct ChargingThresholds {
    double restingTop = 13.0; // above this with the ignition on, the battery is taken to charge
    double lowBelow = 13.2;
    double highAbove = 15.0;
    double hysteresis = 0.2;
};

// The defaults for a kind of battery (the sources of the figures are in the
// definition).
ChargingThresholds chargingThresholdsFor(BatteryKind kind);

// The verdict of a mean charging voltage by the plain thresholds, without
// hysteresis: for a figure taken once, such as a drive's mean.
Verdict chargingVerdictOf(double meanVolts, const ChargingThresholds& thresholds);

struct ChargingSettings {
    ChargingThresholds thresholds = chargingThresholdsFor(BatteryKind::leadAcid);
    int64_t meanSpanMs = 60'000; // the mean is over this much of the newest charging readings
    int64_t holdMs = 10'000;     // a new verdict takes effect after holding this long
    // "low" is a warning: smart alternators charge low on purpose while the
    // battery is full. It counts as a problem only after holding this long
    // (0: never).
    int64_t lowProblemAfterMs = 30 * 60'000;
};

struct ChargingStatus {
    bool charging = false; // ignition on and charging readings within the last span
    double meanVolts = 0;  // their mean, while charging
    Verdict verdict = Verdict::unknown;
    int64_t verdictSinceMs = 0; // when the verdict took effect
    bool problem = false;       // high, or low for lowProblemAfterMs
};

// Whether the alternator charges the battery as it should, while the engine
// runs: the ignition is on and the input is above the resting band.
class ChargingCheck {
public:
    explicit ChargingCheck(ChargingSettings settings = {})
        : settings_(settings), mean_(settings.meanSpanMs) {}

    ChargingStatus update(const PowerSample& sample);

private:
    void reset();
    Verdict candidate(double meanVolts) const;
    ChargingStatus status(int64_t timeMs) const;

    ChargingSettings settings_;
    RollingMean mean_;
    Verdict shown_ = Verdict::unknown;
    int64_t shownSinceMs_ = 0;
    Verdict pending_ = Verdict::unknown;
    int64_t pendingSinceMs_ = 0;
    std::optional<int64_t> lastTimeMs_;
};
