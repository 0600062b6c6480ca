#pragma once

#include "BatteryKind.h"
#include "PowerSample.h"
#include "RollingMean.h"

#include <cstdint>
#include <optional>

// How a resting figure was had.
enum class RestRoute {
    rested, // an hour's rest seen with the computer on (RestingCharge)
    stood,  // the first reading after the car stood for hours (StandCharge)
};

struct StateOfCharge {
    int percent = 0; // the middle of the band
    int low = 0;     // the band the makers' tables span at this voltage
    int high = 0;
    // LiFePO4, or a band over 20 points wide (the figure then to the nearest 10 %).
    bool rough = false;
    RestRoute route = RestRoute::rested;
    int64_t restedMs = 0; // the rest it stands on
    int64_t timeMs = 0;   // the reading it was taken at
};

// The charge a resting voltage stands for on the kind's makers' tables
// (chargeBandAt), held to 0 and 100 %. A battery at rest only: under load or
// charge the voltage says nothing of it. spreadVolts widens the band by the
// charge that far below and above (a single reading's half step).
StateOfCharge stateOfChargeAtRest(BatteryKind kind, double restingVolts, double spreadVolts = 0);

struct RestingChargeSettings {
    BatteryKind kind = BatteryKind::leadAcid;
    int64_t restMs = 3600'000;       // the least rest before a figure
    int64_t meanSpanMs = 5 * 60'000; // the voltage is the mean of this long
    int64_t maxGapMs = 5 * 60'000;   // readings further apart break the rest
};

// The state of charge once the battery has rested, seen without a break: the
// ignition off, no reading above the kind's resting band (a charge), for
// restMs. Otherwise
// nothing, never a guess. The computer's own draw keeps the battery a little
// below its open-circuit voltage, so the figure errs low.
class RestingCharge {
public:
    explicit RestingCharge(RestingChargeSettings settings = {})
        : settings_(settings), mean_(settings.meanSpanMs) {}

    std::optional<StateOfCharge> update(const PowerSample& sample);
    // How long the battery has rested, as far as the readings saw.
    int64_t restedMs() const;
    // The battery is resting now (from its first reading of rest, 0 s rested).
    bool resting() const { return restSinceMs_.has_value(); }
    int64_t restNeededMs() const { return settings_.restMs; }

private:
    void breakRest();

    RestingChargeSettings settings_;
    RollingMean mean_;
    std::optional<int64_t> restSinceMs_;
    std::optional<int64_t> lastReadingMs_;
};

// Where this process's readings began: when the readings before them (an
// earlier run's, kept in the state folder) stopped, and whether the ignition
// was off then. The ignition is not known when no kept period reaches the last
// reading (no periods kept, or readings went on without one).
struct StandBefore {
    int64_t lastReadingMs = 0;
    bool parked = false;
    bool ignitionKnown = true;
};

// Why the first reading after a stand gave no figure.
enum class StandMiss {
    tooShort,        // the car stood less than the rest the makers ask for
    afterDrive,      // the readings before ended in a drive: the engine may have run on
    charged,         // the first reading was above the resting band: the engine already ran
    ignitionUnknown, // the readings before did not say whether the ignition was off
};

struct StandChargeSettings {
    BatteryKind kind = BatteryKind::leadAcid;
    // Trojan asks 6 to 24 h of rest before an open-circuit reading, EnerSys 5
    // to 6 h for its AGM batteries: 6 h is the least both allow.
    int64_t restMs = 6 * 3600'000;
    double crankSagVolts = 1.0; // a reading this far below the figure's ends it (a crank)
    // Readings further apart than this went on across a restart of serve: no stand.
    int64_t minStandMs = 5 * 60'000;
};

// The state of charge from the first reading after the car stood: with the
// computer off the battery rested from the earlier run's last reading to this
// run's first, if that reading comes before any charge. Only that first
// reading counts: the booting computer and the car's own ignition loads pull
// the voltage lower with each second, and a crank may follow. The reading
// stands for anything within half a measuring step, so the band is widened by
// that much either way. The figure holds until a charge (a reading above the
// resting band) or a crank (a sag of crankSagVolts) says the battery moved on.
class StandCharge {
public:
    explicit StandCharge(StandChargeSettings settings = {}) : settings_(settings) {}

    // Set before the first reading; none: nothing kept from before. A stand
    // under minStandMs is none either (serve restarted; the readings go on).
    void setStand(std::optional<StandBefore> stand) { stand_ = stand; }
    void setStep(double volts) { stepVolts_ = volts; }
    std::optional<StateOfCharge> update(const PowerSample& sample);
    // After the first reading: why it gave no figure (none when it gave one or
    // no stand was known), and how long the car stood.
    std::optional<StandMiss> miss() const { return miss_; }
    int64_t stoodMs() const { return stoodMs_; }
    int64_t restNeededMs() const { return settings_.restMs; }
    // The reading this update() saw made the figure (once).
    bool madeNow() const { return madeNow_; }

private:
    StandChargeSettings settings_;
    std::optional<StandBefore> stand_;
    double stepVolts_ = 0;
    bool decided_ = false;
    bool madeNow_ = false;
    double volts_ = 0;
    int64_t stoodMs_ = 0;
    std::optional<StandMiss> miss_;
    std::optional<StateOfCharge> figure_;
};
