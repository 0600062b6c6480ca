// Time to the cut-off while parked, on quantized series made from known
// discharges: the figure is checked against the true time left.
#include "QuantizedSeries.h"
#include "RuntimeEstimator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr int64_t minute = 60'000;
constexpr double startVolts = 12.5;
constexpr double cutOffVolts = 11.6;

// A discharge from startVolts that reaches the cut-off after `hours`: a
// straight fall, or a knee where the fall turns 2.5 times steeper at 60 % of
// the time (a smooth bend of 2 % of the time's width).
struct Discharge {
    double hours;
    bool knee;

    double kneeHours() const { return 0.6 * hours; }
    double bendHours() const { return 0.02 * hours; }
    static double softplus(double x) { return x > 30 ? x : std::log1p(std::exp(x)); }
    double firstFall() const { // volts per hour before the knee
        if (!knee)
            return (startVolts - cutOffVolts) / hours;
        return (startVolts - cutOffVolts) /
               (hours + 1.5 * bendHours() * softplus((hours - kneeHours()) / bendHours()));
    }
    double voltsAt(double h) const {
        const double bend =
            knee ? 1.5 * firstFall() * bendHours() * softplus((h - kneeHours()) / bendHours()) : 0;
        return startVolts - firstFall() * h - bend;
    }
    double fallAt(double h) const {
        if (!knee)
            return firstFall();
        return firstFall() * (1 + 1.5 / (1 + std::exp(-(h - kneeHours()) / bendHours())));
    }
    // What the present fall would take to the cut-off: all any fit can see.
    double presentFallSeconds(double h) const {
        return (voltsAt(h) - cutOffVolts) / fallAt(h) * 3600;
    }
};

struct Tally {
    int checked = 0;  // checkpoints where the truth is what the present fall foretells
    int answered = 0; // of those, with a figure
    int wrong = 0;    // of those, more than 25 % off the true time left
    double worst = 0; // the largest relative error
    int beforeKneeAnswered = 0;
    int beforeKneeOff = 0; // more than 25 % off what the present fall foretells
    std::string firstWrong;
};

RuntimeSettings settingsFor(ScaleSet scales) {
    RuntimeSettings settings;
    settings.cutOffVolts = cutOffVolts;
    settings.stepVolts = inputVoltageStep(scales);
    return settings;
}

// Readings once a second from the ignition going off to the cut-off, with
// the figure looked at once a minute. A checkpoint counts once 15 minutes
// have passed (5 to settle, 10 of data), while at least a tenth of the time
// is left, and while the present fall has foretold the truth to within 10 %
// for the last 12 % of the time (at least 10 minutes): after a knee the fit
// needs the new fall in view. Before a knee the truth cannot be foreseen;
// there the figure is held to what the present fall foretells.
Tally run(const Discharge& discharge, ScaleSet scales, double flickerSteps, uint32_t seed) {
    RuntimeEstimator estimator(settingsFor(scales));
    QuantizedInput input(scales, flickerSteps, seed);
    Tally tally;
    const int64_t totalMs = static_cast<int64_t>(discharge.hours * 3600'000);
    const int64_t heldForMs = std::max<int64_t>(10 * minute, totalMs * 12 / 100);
    int64_t foretoldSinceMs = -totalMs; // a straight fall was straight before, too
    estimator.update(reading(t0 - 1000, IgnitionInput::on, 14.2));
    for (int64_t t = 0; t <= totalMs; t += 1000) {
        const double h = static_cast<double>(t) / 3600'000;
        const RuntimeEstimate estimate =
            estimator.update(reading(t0 + t, IgnitionInput::off, input.read(discharge.voltsAt(h))));
        if (t % minute != 0)
            continue;
        const double left = static_cast<double>(totalMs - t) / 1000;
        const double foretold = discharge.presentFallSeconds(h);
        if (std::abs(foretold - left) > 0.1 * left)
            foretoldSinceMs = t;
        if (t < 15 * minute || left < 0.1 * static_cast<double>(totalMs) / 1000)
            continue;
        if (discharge.knee && h < discharge.kneeHours() - 3 * discharge.bendHours()) {
            if (estimate.seconds) {
                ++tally.beforeKneeAnswered;
                if (std::abs(*estimate.seconds - foretold) > 0.25 * foretold)
                    ++tally.beforeKneeOff;
            }
            continue;
        }
        if (t - foretoldSinceMs < heldForMs)
            continue;
        ++tally.checked;
        if (!estimate.seconds)
            continue;
        ++tally.answered;
        const double error = (*estimate.seconds - left) / left;
        if (std::abs(error) > std::abs(tally.worst))
            tally.worst = error;
        if (std::abs(error) > 0.25 && tally.wrong++ == 0)
            tally.firstWrong = "at " + std::to_string(h) +
                               " h: " + std::to_string(*estimate.seconds) + " s for " +
                               std::to_string(left) + " s";
    }
    return tally;
}

std::string caseName(const Discharge& d, const FirmwareSteps& fw) {
    return std::string(d.knee ? "knee" : "straight") + ", " + std::to_string(int(d.hours)) +
           " h, " + fw.name;
}

const Discharge discharges[] = {{1, false}, {4, false}, {12, false},
                                {1, true},  {4, true},  {12, true}};

// Flicker of a 0.4-step spread: the reading at a step's middle moves to a
// neighbour about once in five, never two steps away in practice.
TEST(RuntimeEstimator, WithinAQuarterOfTheTruthOnFlickeringSteps) {
    for (const FirmwareSteps& fw : bothFirmwares) {
        for (const Discharge& d : discharges) {
            const Tally tally = run(d, fw.scales, 0.4, 1);
            SCOPED_TRACE(caseName(d, fw));
            ASSERT_GT(tally.checked, 0);
            EXPECT_EQ(tally.wrong, 0) << "worst " << tally.worst << ", first " << tally.firstWrong;
            EXPECT_GE(tally.answered, tally.checked * 3 / 4) << "of " << tally.checked;
            if (d.knee) {
                EXPECT_GT(tally.beforeKneeAnswered, 0);
                EXPECT_EQ(tally.beforeKneeOff, 0);
            }
        }
    }
}

// With less flicker the staircase shows through the mean of the readings:
// the figure comes less often, or not at all, but is not wrong. (With light
// flicker a knee is followed late; the bare staircase gives no figure there.)
TEST(RuntimeEstimator, LightFlickerAndTheBareStaircaseGiveNoWrongFigure) {
    int answered = 0;
    for (const FirmwareSteps& fw : bothFirmwares) {
        for (const Discharge& d : discharges) {
            for (double flicker : {0.2, 0.0}) {
                if (d.knee && flicker > 0)
                    continue;
                const Tally tally = run(d, fw.scales, flicker, 2);
                SCOPED_TRACE(caseName(d, fw) + ", flicker " + std::to_string(flicker));
                EXPECT_EQ(tally.wrong, 0) << "worst " << tally.worst << ", " << tally.firstWrong;
                EXPECT_EQ(tally.beforeKneeOff, 0);
                answered += tally.answered;
            }
        }
    }
    EXPECT_GT(answered, 0); // a fall over many steps is told even without flicker
}

// The estimate after `minutes` of readings once a second from the ignition
// going off, the true input given by `volts`.
template <typename Volts>
RuntimeEstimate after(int minutes, ScaleSet scales, double flicker, Volts volts,
                      RuntimeSettings settings) {
    RuntimeEstimator estimator(settings);
    QuantizedInput input(scales, flicker, 3);
    estimator.update(reading(t0 - 1000, IgnitionInput::on, 14.2));
    RuntimeEstimate estimate;
    for (int64_t t = 0; t <= minutes * minute; t += 1000)
        estimate = estimator.update(
            reading(t0 + t, IgnitionInput::off, input.read(volts(double(t) / 3600'000))));
    return estimate;
}

TEST(RuntimeEstimator, NoFigureForAFlatOrRisingBattery) {
    for (const FirmwareSteps& fw : bothFirmwares) {
        SCOPED_TRACE(fw.name);
        const RuntimeEstimate flat = after(
            150, fw.scales, 0.4, [](double) { return 12.45; }, settingsFor(fw.scales));
        EXPECT_EQ(flat.trend, RuntimeTrend::flat);
        EXPECT_FALSE(flat.seconds);
        const RuntimeEstimate rising = after(
            150, fw.scales, 0.4, [](double h) { return 12.3 + 0.15 * h; }, settingsFor(fw.scales));
        EXPECT_EQ(rising.trend, RuntimeTrend::rising);
        EXPECT_FALSE(rising.seconds);
    }
}

TEST(RuntimeEstimator, UnknownOnTooLittleData) {
    const auto falling = [](double h) { return 12.5 - 0.9 * h; }; // 1 h to the cut-off
    const RuntimeSettings settings = settingsFor(ScaleSet::first);
    // 5 minutes settle, then under 10 minutes of readings.
    EXPECT_EQ(after(14, ScaleSet::first, 0.4, falling, settings).trend, RuntimeTrend::unknown);
    EXPECT_EQ(after(16, ScaleSet::first, 0.4, falling, settings).trend, RuntimeTrend::falling);
    // One reading all along: no second step to tell a fall by.
    EXPECT_EQ(after(
                  120, ScaleSet::first, 0.0, [](double) { return 12.5; }, settings)
                  .trend,
              RuntimeTrend::unknown);
}

TEST(RuntimeEstimator, AFallWithoutAFigure) {
    // 0.02 V an hour from 0.9 V above the cut-off: 45 hours, beyond the 20 h cap.
    const RuntimeEstimate slow = after(
        150, ScaleSet::first, 0.4, [](double h) { return 12.5 - 0.02 * h; },
        settingsFor(ScaleSet::first));
    EXPECT_EQ(slow.trend, RuntimeTrend::falling);
    EXPECT_FALSE(slow.seconds);
    EXPECT_NEAR(slow.voltsPerHour, -0.02, 0.01);

    RuntimeSettings noCutOff = settingsFor(ScaleSet::first);
    noCutOff.cutOffVolts = 0; // the limits are not read yet
    const RuntimeEstimate unread = after(
        40, ScaleSet::first, 0.4, [](double h) { return 12.5 - 0.9 * h; }, noCutOff);
    EXPECT_EQ(unread.trend, RuntimeTrend::falling);
    EXPECT_FALSE(unread.seconds);
}

TEST(RuntimeEstimator, TheIgnitionComingOnStartsAfresh) {
    RuntimeEstimator estimator(settingsFor(ScaleSet::first));
    QuantizedInput input(ScaleSet::first, 0.4, 4);
    estimator.update(reading(t0 - 1000, IgnitionInput::on, 14.2));
    RuntimeEstimate estimate;
    int64_t t = 0;
    for (; t <= 40 * minute; t += 1000)
        estimate = estimator.update(
            reading(t0 + t, IgnitionInput::off, input.read(12.5 - 0.9 * double(t) / 3600'000)));
    ASSERT_TRUE(estimate.seconds);
    EXPECT_EQ(estimator.update(reading(t0 + t, IgnitionInput::on, 14.2)).trend,
              RuntimeTrend::unknown);
    // Off again: the first readings settle, and then there are too few.
    for (t += 1000; t <= 55 * minute; t += 1000)
        estimate = estimator.update(reading(t0 + t, IgnitionInput::off, input.read(12.0)));
    EXPECT_EQ(estimate.trend, RuntimeTrend::unknown);
}
} // namespace
