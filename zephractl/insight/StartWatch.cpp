#include "StartWatch.h"

#include <algorithm>

namespace {
constexpr int64_t longestFastMs = 10'000;
} // namespace

StartWatch::StartWatch(StartWatchSettings settings)
    : settings_(settings), level_(settings.levelMs) {}

std::optional<int64_t> StartWatch::update(const PowerSample& sample) {
    if (lastTimeMs_ && sample.timeMs < *lastTimeMs_) {
        lastKnown_ = IgnitionInput::unknown;
        level_.clear();
        fastUntilMs_.reset();
    }
    lastTimeMs_ = sample.timeMs;
    if (sample.connected && sample.ignition != IgnitionInput::unknown) {
        const bool on = sample.ignition == IgnitionInput::on;
        const bool cameOn = on && lastKnown_ == IgnitionInput::off;
        // More than sagSteps steps: the reading is sagSteps + 1 steps or more
        // below the level, as readings come in whole steps.
        const std::optional<double> level = level_.mean();
        const bool sags =
            on && level &&
            *level - sample.inputVoltage > (settings_.sagSteps + 0.5) * settings_.stepVolts;
        if (cameOn || sags)
            fastUntilMs_ =
                sample.timeMs + std::clamp<int64_t>(settings_.fastForMs, 0, longestFastMs);
        lastKnown_ = sample.ignition;
        level_.add(sample.timeMs, sample.inputVoltage);
    }
    if (fastUntilMs_ && sample.timeMs < *fastUntilMs_)
        return fastUntilMs_;
    fastUntilMs_.reset();
    return std::nullopt;
}
