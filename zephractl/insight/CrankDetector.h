#pragma once

#include "PowerSample.h"
#include "Verdict.h"

#include <cstdint>
#include <deque>
#include <optional>

struct CrankSettings {
    double sagVolts = 1.0;       // a crank begins this far below the level before it
    double lowVolts = 10.5;      // the time spent below this is measured
    double weakBelowVolts = 9.6; // a minimum below this is a weak start (load-test convention)
    // Back within this of the level before counts as recovered: the engine
    // runs (the voltage rises to charging) or the attempt ended.
    double recoveredWithinVolts = 0.3;
    int64_t levelMs = 2'000;     // the level before is the mean of this long before the sag
    int64_t maxCrankMs = 10'000; // a sag that lasts longer is a load, not a start
    int64_t afterMs = 2'000;     // the voltage after is the mean of this long after recovery
};

// One engine start as the readings showed it. The minimum is the lowest the
// supply answered with, not necessarily the lowest the battery reached
// between two reports.
struct Crank {
    int64_t timeMs = 0; // first reading of the sag
    double beforeVolts = 0;
    double minimumVolts = 0;
    double secondsBelowLow = 0; // below CrankSettings::lowVolts, crossings interpolated
    double afterVolts = 0;
    Verdict verdict = Verdict::unknown; // low: the minimum was under weakBelowVolts; else normal
};

// Finds engine starts in a series of input voltages (up to 20 a second while
// a start is likely): a sag of sagVolts or more below the level of the two
// seconds before, lasting under maxCrankMs, then recovery. Ordinary ripple of
// a step or two and slow falls are no crank.
class CrankDetector {
public:
    explicit CrankDetector(CrankSettings settings = {}) : settings_(settings) {}

    // A crank once its voltage after is known.
    std::optional<Crank> update(const PowerSample& sample);

private:
    enum class Phase { watching, sagging, after };
    struct Reading {
        int64_t timeMs;
        double volts;
    };

    void reset();
    std::optional<double> levelBefore(int64_t timeMs) const;
    void addBelowLow(const Reading& from, const Reading& to);

    CrankSettings settings_;
    Phase phase_ = Phase::watching;
    std::deque<Reading> recent_; // the readings of the last levelMs while watching
    std::optional<Reading> last_;
    Crank crank_;
    int64_t recoveredMs_ = 0;
    double afterSum_ = 0;
    int afterCount_ = 0;
};
