#include "PowerInsight.h"

#include <cstdio>

namespace {
IgnitionInput ignitionInput(IgnitionState state) {
    switch (state) {
    case IgnitionState::on:
        return IgnitionInput::on;
    case IgnitionState::off:
        return IgnitionInput::off;
    case IgnitionState::unknown:
        break;
    }
    return IgnitionInput::unknown;
}

CrankSettings crankSettings(const PowerSettings& settings) {
    CrankSettings crank;
    crank.weakBelowVolts = settings.crankWeakBelowVolts;
    crank.chargingAboveVolts = settings.charging.restingTop;
    return crank;
}

PeriodSettings periodSettings(const PowerSettings& settings) {
    PeriodSettings periods;
    periods.charging = settings.charging;
    periods.crank = crankSettings(settings);
    return periods;
}

ChargingSettings chargingSettings(const PowerSettings& settings) {
    ChargingSettings charging;
    charging.thresholds = settings.charging;
    return charging;
}

RestingChargeSettings restingSettings(const PowerSettings& settings) {
    RestingChargeSettings resting;
    resting.kind = settings.battery;
    return resting;
}

StandChargeSettings standSettings(const PowerSettings& settings) {
    StandChargeSettings stand;
    stand.kind = settings.battery;
    return stand;
}
} // namespace

double nominalVolts(BatteryKind kind) {
    return kind == BatteryKind::lifepo4 ? 12.8 : 12.0;
}

std::string supplySerial(const std::string& devicePath) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (const unsigned char c : devicePath) {
        hash ^= c;
        hash *= 16777619u;
    }
    char text[24];
    std::snprintf(text, sizeof text, "ZEPHRA-%08X", static_cast<unsigned>(hash));
    return text;
}

PowerInsight::PowerInsight(const PowerSettings& settings)
    : settings_(settings), charging_(chargingSettings(settings)), cranks_(crankSettings(settings)),
      periods_(periodSettings(settings)), restingCharge_(restingSettings(settings)),
      standCharge_(standSettings(settings)) {
    runtime_.setKind(settings.battery);
    startRisk_.setKind(settings.battery);
    startRisk_.setCutOff(startRiskVolts());
}

void PowerInsight::resume(const Period& period, bool serveStopped,
                          std::optional<int64_t> ignitionOffMs) {
    periods_.resume(period, serveStopped);
    if (period.kind == PeriodKind::parked && ignitionOffMs)
        countdown_.resume(*ignitionOffMs, period.endMs, PeriodSettings{}.maxGapMs);
}

double PowerInsight::startRiskVolts() const {
    return settings_.startRiskVolts.value_or(startRiskVoltsFor(settings_.battery));
}

PowerInsight::Update PowerInsight::update(int64_t timeMs, const StatusReading& reading,
                                          bool connected, IgnitionState ignition,
                                          const std::optional<SupplyLimits>& limits,
                                          const ModeTimers& timers) {
    Update result;
    PowerState& state = result.state;
    state.battery = settings_.battery;
    const IgnitionInput input = ignitionInput(ignition);
    PowerSample sample = powerSample(timeMs, reading, input);
    sample.connected = connected && reading.valid;
    if (sample.connected && scaleMajor_ != reading.firmwareMajor) {
        scaleMajor_ = reading.firmwareMajor;
        const double step = inputVoltageStep(scaleSetFor(reading.firmwareMajor));
        runtime_.setStep(step);
        startRisk_.setStep(step);
        cranks_.setStep(step);
        periods_.setStep(step);
        standCharge_.setStep(step);
        StartWatchSettings watch;
        watch.stepVolts = step;
        startWatch_ = StartWatch(watch);
    }
    if (limits) {
        state.cutOffVolts = limits->minInputAllRailsOn;
        runtime_.setCutOff(limits->minInputAllRailsOn);
        periods_.setCutOff(limits->minInputAllRailsOn);
    }
    countdown_.setTimers(timers);
    state.countdown = countdown_.update(sample);
    state.runtime = shownRuntime(runtime_.update(sample));
    state.startRisk = shownRuntime(startRisk_.update(sample));
    state.startRiskVolts = startRiskVolts();
    state.cutOffBelowStartRisk = state.cutOffVolts && *state.cutOffVolts < state.startRiskVolts;
    state.charging = charging_.update(sample);
    state.charger =
        chargerStatus(input, sample.inputVoltage, settings_.charging, state.runtime.trend);
    const std::optional<StateOfCharge> rested = restingCharge_.update(sample);
    const std::optional<StateOfCharge> stood = standCharge_.update(sample);
    state.stateOfCharge = rested ? rested : stood;
    state.resting = restingCharge_.resting();
    state.restedMs = restingCharge_.restedMs();
    state.restNeededMs = restingCharge_.restNeededMs();
    state.standMiss = standCharge_.miss();
    state.stoodMs = standCharge_.stoodMs();
    state.standNeededMs = standCharge_.restNeededMs();
    if (standCharge_.madeNow())
        result.standCharge = stood;
    periods_.noteRestingCharge(rested);
    result.start = cranks_.update(sample);
    periods_.noteCharging(state.charging.verdict);
    result.period = periods_.update(sample);
    result.fastUntilMs = startWatch_.update(sample);
    return result;
}
