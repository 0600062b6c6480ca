#pragma once

#include "BatteryKind.h"
#include "ChargingCheck.h"
#include "CrankDetector.h"
#include "InsightTexts.h"
#include "PeriodTracker.h"
#include "PowerStatus.h"
#include "RestingCharge.h"
#include "RuntimeEstimator.h"
#include "ShutdownCountdown.h"
#include "StartWatch.h"
#include "StatusReading.h"

#include <cstdint>
#include <optional>
#include <string>

// How serve judges the battery: its kind and the thresholds the owner set.
struct PowerSettings {
    BatteryKind battery = BatteryKind::leadAcid;
    ChargingThresholds charging = chargingThresholdsFor(BatteryKind::leadAcid);
    double crankWeakBelowVolts = 9.6;
    // The level below which the engine may not start; unset: the kind's
    // (startRiskVoltsFor).
    std::optional<double> startRiskVolts;
};

// What each reading says of the battery and the shutdown, derived once in the
// feed for every output.
struct PowerState {
    Countdown countdown;
    RuntimeEstimate runtime;
    ChargingStatus charging;
    ChargerStatus charger = ChargerStatus::resting;
    // The resting figure: from an hour's rest seen now, or from this run's
    // first reading after the car stood, while it holds.
    std::optional<StateOfCharge> stateOfCharge;
    // While none: whether the battery rests, how long it has so far and how long it must.
    bool resting = false;
    int64_t restedMs = 0;
    int64_t restNeededMs = 0;
    // Why this run's first reading after the car stood gave none, how long it
    // stood and how long it should have.
    std::optional<StandMiss> standMiss;
    int64_t stoodMs = 0;
    int64_t standNeededMs = 0;
    // The latest engine start and the latest drive or parked period that
    // ended, as the feed keeps them (also from earlier runs).
    std::optional<Crank> lastStart;
    std::optional<Period> lastPeriod;
    std::optional<double> cutOffVolts; // "Min. VIN voltage while all rails ON", once read
    BatteryKind battery = BatteryKind::leadAcid;
    // Time until the input reaches the level at which a start is at risk,
    // and that level; the cut-off lying below it is worth a warning (the
    // computer would run the battery flat before it turns off).
    RuntimeEstimate startRisk;
    double startRiskVolts = 0;
    bool cutOffBelowStartRisk = false;
};

// The battery's nominal voltage for its kind: 12 V lead-acid and AGM, 12.8 V LiFePO4.
double nominalVolts(BatteryKind kind);

// A stable name for the supply on its USB port ("ZEPHRA-" and 8 hex digits of
// a hash of its device path): the supply has no serial number of its own, and
// NUT and Home Assistant tell two supplies apart by one.
std::string supplySerial(const std::string& devicePath);

// The battery rules fed with every reading of the feed, in order.
class PowerInsight {
public:
    explicit PowerInsight(const PowerSettings& settings);

    struct Update {
        PowerState state;
        std::optional<Crank> start;         // an engine start that this reading completed
        std::optional<Period> period;       // a drive or parked period that this reading ended
        std::optional<int64_t> fastUntilMs; // a start is likely: readings should come fast
        // The figure this reading, the first after the car stood, made: it
        // belongs to the parked period the stand ended.
        std::optional<StateOfCharge> standCharge;
    };
    Update update(int64_t timeMs, const StatusReading& reading, bool connected,
                  IgnitionState ignition, const std::optional<SupplyLimits>& limits,
                  const ModeTimers& timers);
    // The wall clock was set by stepMs between two readings (seen against the
    // monotonic clock): the countdown keeps counting the time that passed.
    void clockStepped(int64_t stepMs) { countdown_.clockStepped(stepMs); }
    // When the readings of the run before stopped (from the state folder);
    // set before the first reading.
    void setStand(std::optional<StandBefore> stand) { standCharge_.setStand(stand); }
    // A period an earlier process left under way goes on (PeriodTracker::resume);
    // parked, with the moment that process saw the ignition go off, the
    // countdown goes on from it too (ShutdownCountdown::resume).
    void resume(const Period& period, bool serveStopped, std::optional<int64_t> ignitionOffMs);
    // When the ignition was seen going off (by this process or the one before),
    // while it stays off.
    std::optional<int64_t> ignitionOffMs() const { return countdown_.offSinceMs(); }
    // The process ends: the open period, ended with the computer.
    std::optional<Period> finish() { return periods_.finish(); }
    // The open period as it stands.
    std::optional<Period> currentPeriod() const { return periods_.current(); }

private:
    double startRiskVolts() const;

    PowerSettings settings_;
    ShutdownCountdown countdown_;
    RuntimeEstimator runtime_;
    RuntimeEstimator startRisk_;
    ChargingCheck charging_;
    CrankDetector cranks_;
    StartWatch startWatch_;
    PeriodTracker periods_;
    RestingCharge restingCharge_;
    StandCharge standCharge_;
    std::optional<int> scaleMajor_; // the firmware whose step the rules use
};
