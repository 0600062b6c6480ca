// The state of charge from the resting voltage, only after an hour's rest.
#include "QuantizedSeries.h"
#include "RestingCharge.h"

#include <gtest/gtest.h>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr int64_t minute = 60'000;
constexpr IgnitionInput off = IgnitionInput::off;

struct TableCase {
    BatteryKind kind;
    double volts;
    int percent;
};

TEST(RestingCharge, TablesInterpolatedAndHeldToTheirEnds) {
    const TableCase cases[] = {
        {BatteryKind::leadAcid, 12.70, 100}, {BatteryKind::leadAcid, 12.90, 100},
        {BatteryKind::leadAcid, 12.40, 63},  {BatteryKind::leadAcid, 11.90, 0},
        {BatteryKind::leadAcid, 11.50, 0},   {BatteryKind::agm, 12.85, 100},
        {BatteryKind::agm, 12.35, 50},       {BatteryKind::lifepo4, 13.25, 60},
        {BatteryKind::lifepo4, 13.05, 30},   {BatteryKind::lifepo4, 11.0, 0},
    };
    for (const TableCase& c : cases) {
        const StateOfCharge soc = stateOfChargeAtRest(c.kind, c.volts);
        EXPECT_EQ(soc.percent, c.percent) << batteryKindName(c.kind) << " at " << c.volts;
        EXPECT_EQ(soc.rough, c.kind == BatteryKind::lifepo4);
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
} // namespace
