#pragma once

#include "ChargingCheck.h"
#include "CrankDetector.h"
#include "PowerSample.h"
#include "RestingCharge.h"
#include "Verdict.h"

#include <cstdint>
#include <optional>

enum class PeriodKind {
    drive,  // the ignition on
    parked, // the ignition off while the computer ran
};

enum class PeriodEnd {
    ignition,     // the ignition changed: off after a drive, back on after parking
    pcOff,        // the computer switched off: the process ended (finish)
    cutOff,       // the readings ended with the input at the cut-off
    unknown,      // the readings stopped or jumped, for no reason they show
    serveStopped, // serve was stopped and not started again in time to go on with it
};

// One finished period, as plain data to keep.
struct Period {
    PeriodKind kind = PeriodKind::drive;
    PeriodEnd end = PeriodEnd::unknown;
    int64_t startMs = 0;
    int64_t endMs = 0;
    double startVolts = 0; // the input at the first and the last reading
    double endVolts = 0;
    double lowestVolts = 0;
    double highestVolts = 0;
    int highestTemperature = 0;
    // Drives only:
    int starts = 0;     // cranks seen
    int weakStarts = 0; // of them, judged weak (Crank::verdict low)
    // How long the charging check's verdict was high (overcharging) during the drive.
    double highChargingSeconds = 0;
    std::optional<double> meanChargingVolts;    // the time-weighted mean of the charging readings
    Verdict chargingVerdict = Verdict::unknown; // of that mean, by the plain thresholds
    // Parked only: the resting state of charge the period gave (the longest
    // rest seen with the computer on, or the first reading after the car stood).
    std::optional<StateOfCharge> restingCharge;
};

// Gives the period a resting figure unless it has one of a longer rest.
void keepRestingCharge(Period& period, const StateOfCharge& charge);

struct PeriodSettings {
    ChargingThresholds charging = chargingThresholdsFor(BatteryKind::leadAcid);
    double cutOffVolts = 0;          // "Min. VIN voltage while all rails ON"; 0: not known
    double cutOffMarginVolts = 0.16; // this near the cut-off counts as at it (one step)
    int64_t maxGapMs = 5 * 60'000;   // readings further apart end the period
    CrankSettings crank;
};

// Cuts the readings into drives and parked periods and hands each back once
// it is over.
class PeriodTracker {
public:
    explicit PeriodTracker(PeriodSettings settings = {})
        : settings_(settings), cranks_(settings.crank) {}

    void setCutOff(double volts) { settings_.cutOffVolts = volts; }
    void setStep(double volts) { cranks_.setStep(volts); }
    // The charging check's verdict at the next reading: the time it is high
    // counts towards the drive's highChargingSeconds.
    void noteCharging(Verdict verdict) { chargingVerdict_ = verdict; }
    // A resting figure at the next reading: a parked period keeps it.
    void noteRestingCharge(const std::optional<StateOfCharge>& charge) { restingCharge_ = charge; }

    // The period this sample ended, if any.
    std::optional<Period> update(const PowerSample& sample);
    // Goes on with a period an earlier process left under way, as if its last
    // reading (endMs) had just been seen: the next reading ends it if it comes
    // more than maxGapMs later (as serveStopped when serve was stopped, else
    // unknown). The charging mean goes on with the period's time as its weight.
    void resume(const Period& period, bool serveStopped = false);
    // The process ends: the open period ends with the computer switched off
    // (or at the cut-off, if the input was there).
    std::optional<Period> finish();
    // The open period as it stands, ending at its last reading.
    std::optional<Period> current() const;

private:
    std::optional<Period> close(PeriodEnd end, int64_t endMs);
    void open(PeriodKind kind, const PowerSample& sample);
    void add(const PowerSample& sample);
    bool atCutOff() const;
    Period snapshot() const;

    PeriodSettings settings_;
    CrankDetector cranks_;
    std::optional<Period> open_;
    double chargingVoltSeconds_ = 0;
    double chargingSeconds_ = 0;
    std::optional<int64_t> lastReadingMs_;
    std::optional<int64_t> lastSampleMs_;
    Verdict chargingVerdict_ = Verdict::unknown;
    std::optional<StateOfCharge> restingCharge_;
    bool resumedAfterStop_ = false; // the open period is one serve was stopped in
};
