// Drives and parked periods cut from one feed of readings.
#include "PeriodTracker.h"
#include "QuantizedSeries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr int64_t second = 1000;
constexpr int64_t minute = 60 * second;
constexpr IgnitionInput on = IgnitionInput::on;
constexpr IgnitionInput off = IgnitionInput::off;

class PeriodFeed : public ::testing::Test {
protected:
    PeriodFeed() : tracker_(settings()) {}
    static PeriodSettings settings() {
        PeriodSettings s;
        s.cutOffVolts = 11.6;
        return s;
    }
    // Readings every `everyMs` from now for `forMs`, the input `volts`.
    void feed(int64_t forMs, IgnitionInput ignition, double volts, int64_t everyMs = second,
              int temperature = 30) {
        for (int64_t end = now_ + forMs; now_ < end; now_ += everyMs)
            keep(tracker_.update(reading(t0 + now_, ignition, volts, 0, temperature)));
    }
    void keep(const std::optional<Period>& period) {
        if (period)
            periods_.push_back(*period);
    }

    PeriodTracker tracker_;
    std::vector<Period> periods_;
    int64_t now_ = 0;
};

TEST_F(PeriodFeed, ADayOfParkingAndADrive) {
    feed(10 * minute, off, 12.6);
    // Ignition on, a crank at 20 a second, then a drive charging at 14.2 V.
    feed(3 * second, on, 12.5, 50);
    feed(1 * second, on, 10.2, 50);
    feed(30 * minute, on, 14.2, second, 41);
    feed(5 * minute, on, 14.6, 50, 47); // fast reports: the mean is by time

    const int64_t ignitionOffMs = now_;
    feed(20 * minute, off, 12.7);
    keep(tracker_.finish());

    ASSERT_EQ(periods_.size(), 3u);
    EXPECT_EQ(periods_[0].kind, PeriodKind::parked);
    EXPECT_EQ(periods_[0].end, PeriodEnd::ignition);
    EXPECT_EQ(periods_[0].startMs, t0);
    EXPECT_EQ(periods_[0].endMs, t0 + 10 * minute);

    const Period& drive = periods_[1];
    EXPECT_EQ(drive.kind, PeriodKind::drive);
    EXPECT_EQ(drive.end, PeriodEnd::ignition);
    EXPECT_EQ(drive.startMs, t0 + 10 * minute);
    EXPECT_EQ(drive.endMs, t0 + ignitionOffMs);
    EXPECT_EQ(drive.starts, 1);
    EXPECT_DOUBLE_EQ(drive.lowestVolts, 10.2);
    EXPECT_DOUBLE_EQ(drive.highestVolts, 14.6);
    EXPECT_EQ(drive.highestTemperature, 47);
    ASSERT_TRUE(drive.meanChargingVolts);
    EXPECT_NEAR(*drive.meanChargingVolts, (30 * 14.2 + 5 * 14.6) / 35, 0.01);
    EXPECT_EQ(drive.chargingVerdict, Verdict::normal);
    EXPECT_DOUBLE_EQ(drive.startVolts, 12.5);
    EXPECT_DOUBLE_EQ(drive.endVolts, 14.6);

    EXPECT_EQ(periods_[2].kind, PeriodKind::parked);
    EXPECT_EQ(periods_[2].end, PeriodEnd::pcOff);
    EXPECT_EQ(periods_[2].endMs, t0 + now_ - second); // its last reading
    EXPECT_FALSE(periods_[2].meanChargingVolts);
}

struct EndingCase {
    const char* name;
    double lastVolts;
    bool processEnds; // finish, or the readings stop while it runs
    PeriodEnd expected;
};

TEST(PeriodTracker, HowAParkedPeriodEnded) {
    const EndingCase cases[] = {
        {"switched off", 12.3, true, PeriodEnd::pcOff},
        {"switched off at the cut-off", 11.7, true, PeriodEnd::cutOff},
        {"readings stop at the cut-off", 11.6, false, PeriodEnd::cutOff},
        {"readings stop above it", 12.3, false, PeriodEnd::unknown},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        PeriodSettings settings;
        settings.cutOffVolts = 11.6;
        PeriodTracker tracker(settings);
        for (int64_t t = 0; t < 10 * minute; t += second)
            EXPECT_FALSE(tracker.update(reading(t0 + t, off, t < 9 * minute ? 12.4 : c.lastVolts)));
        std::optional<Period> ended;
        if (c.processEnds) {
            ended = tracker.finish();
        } else {
            for (int64_t t = 10 * minute; t <= 16 * minute && !ended; t += second)
                ended = tracker.update(noSupply(t0 + t));
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->end, c.expected);
        EXPECT_EQ(ended->endMs, t0 + 10 * minute - second);
        EXPECT_DOUBLE_EQ(ended->endVolts, c.lastVolts);
        EXPECT_FALSE(tracker.current());
    }
}

TEST_F(PeriodFeed, AGapInTheReadingsEndsThePeriodAndAnotherBegins) {
    feed(10 * minute, off, 12.5);
    now_ += 30 * minute; // suspended
    feed(2 * minute, off, 12.3);
    ASSERT_EQ(periods_.size(), 1u);
    EXPECT_EQ(periods_[0].end, PeriodEnd::unknown);
    ASSERT_TRUE(tracker_.current());
    EXPECT_EQ(tracker_.current()->startMs, t0 + 40 * minute);
}

TEST_F(PeriodFeed, AChargingVerdictOfTheDrivesMean) {
    feed(20 * minute, on, 15.4);
    keep(tracker_.finish());
    ASSERT_EQ(periods_.size(), 1u);
    EXPECT_EQ(periods_[0].chargingVerdict, Verdict::high);
    EXPECT_EQ(periods_[0].end, PeriodEnd::pcOff);
}
} // namespace
