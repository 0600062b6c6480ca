// When a start is likely, so that reports may come faster for a while.
#include "QuantizedSeries.h"
#include "StartWatch.h"

#include <gtest/gtest.h>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr IgnitionInput on = IgnitionInput::on;
constexpr IgnitionInput off = IgnitionInput::off;

TEST(StartWatch, TheIgnitionComingOnAsksForTenSecondsOfFastReports) {
    StartWatch watch;
    EXPECT_FALSE(watch.update(reading(t0, off, 12.5)));
    EXPECT_EQ(watch.update(reading(t0 + 1000, on, 12.4)), t0 + 11'000);
    EXPECT_EQ(watch.update(reading(t0 + 10'900, on, 12.4)), t0 + 11'000);
    EXPECT_FALSE(watch.update(reading(t0 + 11'000, on, 12.4)));
    EXPECT_FALSE(watch.update(reading(t0 + 12'000, on, 12.4))); // on, but not coming on
}

// Eight seconds steady at 12.5 V, then one reading `steps` steps lower.
std::optional<int64_t> afterASag(ScaleSet scales, IgnitionInput ignition, int steps) {
    QuantizedInput input(scales, 0.0);
    StartWatchSettings settings;
    settings.stepVolts = input.step();
    StartWatch watch(settings);
    int64_t t = t0;
    for (; t < t0 + 8000; t += 1000)
        watch.update(reading(t, ignition, input.read(12.5)));
    return watch.update(reading(t, ignition, input.read(12.5 - steps * input.step())));
}

TEST(StartWatch, ASagOfMoreThanThreeStepsWhileOn) {
    for (const FirmwareSteps& fw : bothFirmwares) {
        SCOPED_TRACE(fw.name);
        EXPECT_FALSE(afterASag(fw.scales, on, 3));
        EXPECT_EQ(afterASag(fw.scales, on, 4), t0 + 18'000);
        EXPECT_FALSE(afterASag(fw.scales, off, 6));
    }
}

TEST(StartWatch, NeverMoreThanTenSeconds) {
    StartWatchSettings settings;
    settings.fastForMs = 60'000;
    StartWatch watch(settings);
    watch.update(reading(t0, off, 12.5));
    EXPECT_EQ(watch.update(reading(t0 + 1000, on, 12.5)), t0 + 11'000);
}
} // namespace
