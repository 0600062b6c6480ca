#pragma once

#include "PowerSample.h"
#include "RollingMean.h"

#include <cstdint>
#include <optional>

struct StartWatchSettings {
    double stepVolts = 0.1123;  // inputVoltageStep of the supply's scale set
    double sagSteps = 3;        // a fall of more than this many steps below the level
    int64_t levelMs = 5'000;    // the level is the mean of this long of readings
    int64_t fastForMs = 10'000; // at most 10 s of fast reports per cue
};

// When an engine start is likely, so that the caller may ask for reports
// faster and see the crank: the ignition just came on, or the input sags more
// than sagSteps below its level while the ignition is on.
class StartWatch {
public:
    explicit StartWatch(StartWatchSettings settings = {});

    // Until when reports should come fast, while that is still ahead.
    std::optional<int64_t> update(const PowerSample& sample);

private:
    StartWatchSettings settings_;
    IgnitionInput lastKnown_ = IgnitionInput::unknown;
    RollingMean level_;
    std::optional<int64_t> fastUntilMs_;
    std::optional<int64_t> lastTimeMs_;
};
