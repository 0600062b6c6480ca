// The words the results are shown with, and NUT's charger status.
#include "InsightTexts.h"

#include <gtest/gtest.h>

namespace {
TEST(InsightTexts, Names) {
    EXPECT_STREQ(verdictName(Verdict::unknown), "unknown");
    EXPECT_STREQ(verdictName(Verdict::low), "low");
    EXPECT_STREQ(verdictName(Verdict::normal), "normal");
    EXPECT_STREQ(verdictName(Verdict::high), "high");
    EXPECT_STREQ(runtimeTrendName(RuntimeTrend::falling), "falling");
    EXPECT_STREQ(periodKindName(PeriodKind::parked), "parked");
    EXPECT_STREQ(periodEndName(PeriodEnd::pcOff), "pc-off");
    EXPECT_STREQ(periodEndName(PeriodEnd::cutOff), "cut-off");
}

struct ChargerCase {
    IgnitionInput ignition;
    double volts;
    RuntimeTrend trend;
    const char* expected;
};

TEST(InsightTexts, ChargerStatusFromTheIgnitionAndTheVoltages) {
    using I = IgnitionInput;
    using T = RuntimeTrend;
    const ChargerCase cases[] = {
        {I::on, 14.2, T::unknown, "charging"},     {I::on, 12.7, T::unknown, "resting"},
        {I::off, 12.4, T::falling, "discharging"}, {I::off, 12.4, T::flat, "resting"},
        {I::off, 13.4, T::rising, "charging"},     {I::off, 12.6, T::rising, "resting"},
        {I::unknown, 14.2, T::unknown, "resting"}, {I::unknown, 12.4, T::falling, "resting"},
    };
    const ChargingThresholds leadAcid = chargingThresholdsFor(BatteryKind::leadAcid);
    for (const ChargerCase& c : cases)
        EXPECT_STREQ(chargerStatusName(chargerStatus(c.ignition, c.volts, leadAcid, c.trend)),
                     c.expected)
            << static_cast<int>(c.ignition) << " " << c.volts;
    // LiFePO4 rests higher: 13.4 V with the ignition on is no charge.
    EXPECT_EQ(chargerStatus(I::on, 13.4, chargingThresholdsFor(BatteryKind::lifepo4), T::unknown),
              ChargerStatus::resting);
}
} // namespace
