// The charging verdict while the engine runs: a minute's mean against the
// battery kind's thresholds, changed only after 10 s, cleared with hysteresis.
#include "ChargingCheck.h"
#include "QuantizedSeries.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr IgnitionInput on = IgnitionInput::on;

// Readings once a second with the ignition on, from `fromMs` up to `toMs`,
// true input given by `volts(ms)`; the status after the last.
ChargingStatus feed(ChargingCheck& check, QuantizedInput& input, int64_t fromMs, int64_t toMs,
                    const std::function<double(int64_t)>& volts) {
    ChargingStatus status;
    for (int64_t t = fromMs; t <= toMs; t += 1000)
        status = check.update(reading(t0 + t, on, input.read(volts(t))));
    return status;
}

struct KindCase {
    BatteryKind kind;
    double volts;
    Verdict expected;
};

TEST(ChargingCheck, AMinutesMeanAgainstTheKindsThresholds) {
    const KindCase cases[] = {
        {BatteryKind::leadAcid, 13.1, Verdict::low},
        {BatteryKind::leadAcid, 14.2, Verdict::normal},
        {BatteryKind::leadAcid, 14.9, Verdict::normal},
        {BatteryKind::leadAcid, 15.3, Verdict::high},
        {BatteryKind::agm, 14.4, Verdict::normal},
        {BatteryKind::agm, 15.1, Verdict::high},
        {BatteryKind::lifepo4, 13.7, Verdict::low},
        {BatteryKind::lifepo4, 14.2, Verdict::normal},
        {BatteryKind::lifepo4, 15.0, Verdict::high},
    };
    for (const FirmwareSteps& fw : bothFirmwares) {
        for (const KindCase& c : cases) {
            ChargingSettings settings;
            settings.thresholds = chargingThresholdsFor(c.kind);
            ChargingCheck check(settings);
            QuantizedInput input(fw.scales, 0.4, 5);
            const ChargingStatus status =
                feed(check, input, 0, 120'000, [&](int64_t) { return c.volts; });
            SCOPED_TRACE(std::string(fw.name) + ", " + batteryKindName(c.kind) + " at " +
                         std::to_string(c.volts) + " V");
            EXPECT_TRUE(status.charging);
            EXPECT_NEAR(status.meanVolts, c.volts, input.step() / 2);
            EXPECT_EQ(status.verdict, c.expected);
            EXPECT_EQ(status.problem, c.expected == Verdict::high);
        }
    }
}

// With a one-second mean the verdict's timing shows directly.
class ChargingHold : public ::testing::Test {
protected:
    ChargingHold() : check_(settings()), input_(ScaleSet::first, 0.0) {}
    static ChargingSettings settings() {
        ChargingSettings s;
        s.meanSpanMs = 1000;
        return s;
    }
    ChargingStatus at(int64_t ms, double volts) {
        return check_.update(reading(t0 + ms, on, input_.read(volts)));
    }
    ChargingStatus run(int64_t fromMs, int64_t toMs, double volts) {
        return feed(check_, input_, fromMs, toMs, [=](int64_t) { return volts; });
    }

    ChargingCheck check_;
    QuantizedInput input_;
};

TEST_F(ChargingHold, ANewVerdictTakesEffectAfterHoldingTenSeconds) {
    EXPECT_EQ(run(0, 9'000, 14.2).verdict, Verdict::unknown); // not yet held
    EXPECT_EQ(at(10'000, 14.2).verdict, Verdict::normal);
    EXPECT_EQ(run(20'000, 29'000, 15.5).verdict, Verdict::normal); // high for 9 s
    EXPECT_EQ(at(30'000, 14.2).verdict, Verdict::normal);          // and gone
    EXPECT_EQ(run(40'000, 49'000, 15.5).verdict, Verdict::normal);
    const ChargingStatus high = at(50'000, 15.5);
    EXPECT_EQ(high.verdict, Verdict::high);
    EXPECT_EQ(high.verdictSinceMs, t0 + 50'000);
}

TEST_F(ChargingHold, ClearsOnlyBeyondTheHysteresis) {
    run(0, 20'000, 15.5);
    ASSERT_EQ(at(21'000, 15.5).verdict, Verdict::high);
    // 14.94 V (raw 133): under 15.0 V but above 14.8 V, high stays.
    EXPECT_EQ(run(22'000, 60'000, 14.94).verdict, Verdict::high);
    EXPECT_EQ(run(61'000, 70'000, 14.72).verdict, Verdict::high); // held 9 s
    EXPECT_EQ(at(71'000, 14.72).verdict, Verdict::normal);
    // Low clears only from 13.4 V: 13.25 V (raw 118) stays low, 13.48 V clears.
    run(72'000, 90'000, 13.14);
    ASSERT_EQ(at(91'000, 13.14).verdict, Verdict::low);
    EXPECT_EQ(run(92'000, 120'000, 13.25).verdict, Verdict::low);
    EXPECT_EQ(run(121'000, 131'000, 13.48).verdict, Verdict::normal);
}

TEST_F(ChargingHold, LowIsAProblemOnlyWhenItLasts) {
    const ChargingStatus low = run(0, 20'000, 13.1);
    ASSERT_EQ(low.verdict, Verdict::low);
    EXPECT_FALSE(low.problem);
    EXPECT_FALSE(run(21'000, 29 * 60'000, 13.1).problem);
    EXPECT_TRUE(run(29 * 60'000 + 1000, 31 * 60'000, 13.1).problem);
}

TEST(ChargingCheck, NotChargingWithTheIgnitionOffOrTheInputAtRest) {
    ChargingCheck check;
    QuantizedInput input(ScaleSet::firmware2, 0.4, 6);
    ASSERT_TRUE(feed(check, input, 0, 60'000, [](int64_t) { return 14.2; }).charging);
    // Engine off, key on: the input drops into the resting band; the charging
    // readings age out of the minute.
    const ChargingStatus resting =
        feed(check, input, 61'000, 125'000, [](int64_t) { return 12.6; });
    EXPECT_FALSE(resting.charging);
    EXPECT_EQ(resting.verdict, Verdict::unknown);

    feed(check, input, 126'000, 190'000, [](int64_t) { return 14.2; });
    const ChargingStatus off = check.update(reading(t0 + 191'000, IgnitionInput::off, 14.0));
    EXPECT_FALSE(off.charging);
    EXPECT_EQ(off.verdict, Verdict::unknown);
}

TEST(ChargingCheck, AShortSpikeDoesNotMoveTheMinutesMean) {
    ChargingCheck check;
    QuantizedInput input(ScaleSet::first, 0.4, 7);
    const ChargingStatus status = feed(check, input, 0, 180'000, [](int64_t t) {
        return t >= 100'000 && t < 115'000 ? 16.0 : 14.2; // a 15 s load dump
    });
    EXPECT_EQ(status.verdict, Verdict::normal);
}
TEST(ChargingCheck, FastReportsWeighAsTheSecondsTheyFill) {
    ChargingCheck check;
    QuantizedInput input(ScaleSet::first, 0.0);
    feed(check, input, 0, 49'000, [](int64_t) { return 14.2; });
    ChargingStatus status;
    for (int64_t t = 50'000; t < 60'000; t += 50) // ten seconds at 20 a second
        status = check.update(reading(t0 + t, on, input.read(15.6)));
    EXPECT_NEAR(status.meanVolts, (50 * input.read(14.2) + 10 * input.read(15.6)) / 60, 0.01);
}
} // namespace
