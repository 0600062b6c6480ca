// The state of charge from the resting voltage: after an hour's rest seen,
// or from the first reading after the car stood for hours.
#include "QuantizedSeries.h"
#include "RestingCharge.h"

#include <gtest/gtest.h>

#include <string>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr int64_t minute = 60'000;
constexpr IgnitionInput off = IgnitionInput::off;

struct TableCase {
    BatteryKind kind;
    double volts;
    int percent;
    int low;
    int high;
    bool rough;
};

// The band the kind's makers' tables span (BCI and Ver-Mac for lead-acid,
// Lifeline and Odyssey for AGM, Gridwright and ABK Power for LiFePO4), each
// table held at an empty or full end and left out beyond an end it does not
// give.
TEST(RestingCharge, TheMakersTablesGiveABand) {
    const TableCase cases[] = {
        {BatteryKind::leadAcid, 12.70, 100, 100, 100, false},
        {BatteryKind::leadAcid, 12.90, 100, 100, 100, false},
        {BatteryKind::leadAcid, 12.40, 72, 69, 74, false},
        {BatteryKind::leadAcid, 11.90, 10, 1, 22, true}, // the tables disagree at the bottom
        {BatteryKind::leadAcid, 11.50, 0, 0, 0, false},  // Ver-Mac's table ends at 10 %
        {BatteryKind::agm, 12.85, 100, 100, 100, false},
        {BatteryKind::agm, 12.35, 61, 60, 63, false},
        {BatteryKind::agm, 11.50, 20, 20, 20, false}, // Odyssey's ends at 35 %
        {BatteryKind::lifepo4, 13.25, 64, 55, 73, true},
        {BatteryKind::lifepo4, 13.05, 50, 32, 63, true},
        {BatteryKind::lifepo4, 11.0, 5, 5, 5, true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(std::string(batteryKindName(c.kind)) + " at " + std::to_string(c.volts));
        const StateOfCharge soc = stateOfChargeAtRest(c.kind, c.volts);
        EXPECT_EQ(soc.percent, c.percent);
        EXPECT_EQ(soc.low, c.low);
        EXPECT_EQ(soc.high, c.high);
        EXPECT_EQ(soc.rough, c.rough);
    }
}

// Readings once a second with the ignition off, true input `volts`.
std::optional<StateOfCharge> rest(RestingCharge& charge, QuantizedInput& input, int64_t fromMs,
                                  int64_t toMs, double volts) {
    std::optional<StateOfCharge> soc;
    for (int64_t t = fromMs; t <= toMs; t += 1000)
        soc = charge.update(reading(t0 + t, off, input.read(volts)));
    return soc;
}

TEST(RestingCharge, OnlyAfterAnHoursRestOnFlickeringSteps) {
    for (const FirmwareSteps& fw : bothFirmwares) {
        SCOPED_TRACE(fw.name);
        RestingCharge charge;
        QuantizedInput input(fw.scales, 0.4, 9);
        EXPECT_FALSE(rest(charge, input, 0, 59 * minute, 12.40));
        const std::optional<StateOfCharge> soc =
            rest(charge, input, 60 * minute, 61 * minute, 12.40);
        ASSERT_TRUE(soc);
        EXPECT_NEAR(soc->percent, stateOfChargeAtRest(BatteryKind::leadAcid, 12.40).percent, 5);
    }
}

struct BreakCase {
    const char* name;
    PowerSample interruption; // at 50 minutes
    int64_t silentMs;         // no readings after it for this long
};

TEST(RestingCharge, AnIgnitionAChargeOrAGapStartsTheHourAgain) {
    const int64_t at = t0 + 50 * minute;
    const BreakCase cases[] = {
        {"ignition on", reading(at, IgnitionInput::on, 12.4), 0},
        {"a charge", reading(at, off, 13.4), 0},
        {"readings missing", reading(at, off, 12.4), 6 * minute},
        {"no supply", noSupply(at), 6 * minute},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        RestingCharge charge;
        QuantizedInput input(ScaleSet::first, 0.4, 10);
        rest(charge, input, 0, 50 * minute - 1000, 12.4);
        charge.update(c.interruption);
        const int64_t resumeMs = 50 * minute + c.silentMs + 1000;
        EXPECT_FALSE(rest(charge, input, resumeMs, resumeMs + 59 * minute, 12.4));
        EXPECT_TRUE(
            rest(charge, input, resumeMs + 59 * minute + 1000, resumeMs + 61 * minute, 12.4));
    }
}
constexpr int64_t hour = 60 * minute;

struct StandCase {
    const char* name;
    std::optional<StandBefore> stand; // the last kept reading, relative to t0
    IgnitionInput ignition;           // at the first reading (key on, or the computer's own)
    double volts;                     // the first reading
    std::optional<StandMiss> miss;    // none with a figure, or without a stand
    bool figure;
};

// The first reading after the car stood: a figure once it stood 6 h parked and
// the reading comes before any charge, else why not; a restart is no stand.
TEST(StandCharge, TheFirstReadingAfterALongStandParked) {
    const StandCase cases[] = {
        {"9 h parked, key on", StandBefore{-9 * hour, true}, IgnitionInput::on, 12.45, {}, true},
        {"6 h parked, ignition off", StandBefore{-6 * hour, true}, off, 12.45, {}, true},
        {"5 h parked", StandBefore{-5 * hour, true}, IgnitionInput::on, 12.45, StandMiss::tooShort,
         false},
        {"9 h after a drive", StandBefore{-9 * hour, false}, IgnitionInput::on, 12.45,
         StandMiss::afterDrive, false},
        {"9 h, the ignition not known before", StandBefore{-9 * hour, false, false},
         IgnitionInput::on, 12.45, StandMiss::ignitionUnknown, false},
        {"9 h parked, the engine already running", StandBefore{-9 * hour, true}, IgnitionInput::on,
         14.1, StandMiss::charged, false},
        {"a restart of serve after 2 min", StandBefore{-2 * minute, true}, off, 12.45, {}, false},
        {"nothing kept from before", std::nullopt, IgnitionInput::on, 12.45, {}, false},
    };
    for (const StandCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandCharge charge;
        charge.setStep(inputVoltageStep(ScaleSet::first));
        std::optional<StandBefore> stand = c.stand;
        if (stand)
            stand->lastReadingMs += t0;
        charge.setStand(stand);
        const std::optional<StateOfCharge> soc = charge.update(reading(t0, c.ignition, c.volts));
        EXPECT_EQ(charge.miss(), c.miss);
        ASSERT_EQ(soc.has_value(), c.figure);
        EXPECT_EQ(charge.madeNow(), c.figure);
        if (!soc)
            continue;
        EXPECT_EQ(soc->route, RestRoute::stood);
        EXPECT_EQ(soc->restedMs, -c.stand->lastReadingMs);
        EXPECT_EQ(soc->timeMs, t0);
        // One reading stands for anything within half a step: the band is wider
        // than the tables' at that voltage alone, and holds both ends.
        const double half = inputVoltageStep(ScaleSet::first) / 2;
        const StateOfCharge at = stateOfChargeAtRest(BatteryKind::leadAcid, c.volts);
        EXPECT_EQ(soc->percent, at.percent);
        EXPECT_EQ(soc->low, stateOfChargeAtRest(BatteryKind::leadAcid, c.volts - half).low);
        EXPECT_EQ(soc->high, stateOfChargeAtRest(BatteryKind::leadAcid, c.volts + half).high);
        EXPECT_LT(soc->low, at.low);
        EXPECT_GT(soc->high, at.high);
    }
}

// Only the first reading counts (the booting computer pulls the voltage lower
// after it); the figure holds until a charge or a crank, and is made once.
TEST(StandCharge, TheFigureHoldsUntilAChargeOrACrank) {
    struct Case {
        const char* name;
        double laterVolts;
        bool holds;
    };
    const Case cases[] = {
        {"the boot's load", 12.25, true},
        {"a crank", 9.8, false},
        {"the alternator", 14.2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandCharge charge;
        charge.setStand(StandBefore{t0 - 9 * hour, true});
        const std::optional<StateOfCharge> first =
            charge.update(reading(t0, IgnitionInput::on, 12.45));
        ASSERT_TRUE(first);
        const std::optional<StateOfCharge> later =
            charge.update(reading(t0 + 1000, IgnitionInput::on, c.laterVolts));
        EXPECT_FALSE(charge.madeNow());
        ASSERT_EQ(later.has_value(), c.holds);
        if (later) {
            EXPECT_EQ(later->percent, first->percent) << "the first reading's figure";
        }
        const std::optional<StateOfCharge> back =
            charge.update(reading(t0 + 2000, IgnitionInput::on, 12.45));
        EXPECT_EQ(back.has_value(), c.holds) << "gone once the battery moved on";
    }
}
} // namespace
