#pragma once

#include "ParamTable.h"
#include "PowerSample.h"
#include "StatusReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

// Readings as the supply sends them: the true voltage plus noise, rounded to
// the input's raw step, scaled back as a status report's input is.
struct FirmwareSteps {
    const char* name;
    ScaleSet scales;
};
inline constexpr FirmwareSteps bothFirmwares[] = {{"firmware 1", ScaleSet::first},
                                                  {"firmware 2", ScaleSet::firmware2}};

// Noise of a Gaussian spread of `spreadSteps` measuring steps, drawn from
// mt19937's standard sequence so that a series is the same everywhere.
class Flicker {
public:
    Flicker(double spreadSteps, uint32_t seed) : spread_(spreadSteps), random_(seed) {}

    double nextSteps() {
        if (spread_ <= 0)
            return 0;
        const double u1 = (static_cast<double>(random_()) + 1.0) / 4294967297.0;
        const double u2 = static_cast<double>(random_()) / 4294967296.0;
        return spread_ * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    }

private:
    double spread_;
    std::mt19937 random_;
};

class QuantizedInput {
public:
    QuantizedInput(ScaleSet scales, double flickerSteps, uint32_t seed = 1)
        : step_(inputVoltageStep(scales)), flicker_(flickerSteps, seed) {}

    double step() const { return step_; }

    // What the supply reports for a true input of `volts`.
    double read(double volts) {
        const double noisy = volts + flicker_.nextSteps() * step_;
        const long raw = std::clamp(std::lround(noisy / step_), 0L, 255L);
        return scaleVoltage(static_cast<unsigned char>(raw), step_);
    }

private:
    double step_;
    Flicker flicker_;
};

inline PowerSample reading(int64_t timeMs, IgnitionInput ignition, double volts, int mode = 0,
                           int temperature = 25) {
    PowerSample sample;
    sample.timeMs = timeMs;
    sample.connected = true;
    sample.ignition = ignition;
    sample.inputVoltage = volts;
    sample.mode = mode;
    sample.temperature = temperature;
    return sample;
}

inline PowerSample noSupply(int64_t timeMs) {
    PowerSample sample;
    sample.timeMs = timeMs;
    return sample;
}
