// The off-delay and hard-off of the current mode, counted down from the
// ignition going off, as the stored settings say.
#include "ParamValue.h"
#include "QuantizedSeries.h"
#include "ShutdownCountdown.h"

#include <gtest/gtest.h>

namespace {
constexpr int64_t t0 = 1'700'000'000'000;
constexpr IgnitionInput on = IgnitionInput::on;
constexpr IgnitionInput off = IgnitionInput::off;

// Each mode its own timers; mode 2 rails and mode 5 standby "Never".
ModeTimers storedTimers() {
    ModeTimers timers;
    for (int mode = 0; mode < operatingModeCount; ++mode) {
        timers.offDelaySeconds[mode] = 60.0 * (mode + 1);
        timers.hardOffSeconds[mode] = 600.0 * (mode + 1);
    }
    timers.offDelaySeconds[2] = neverClockSeconds;
    timers.hardOffSeconds[5] = neverClockSeconds;
    return timers;
}

// The ignition on, then off at t0, then a reading `afterMs` later.
Countdown afterIgnitionOff(ShutdownCountdown& countdown, int mode, int64_t afterMs) {
    countdown.update(reading(t0 - 1000, on, 14.1, mode));
    countdown.update(reading(t0, off, 12.6, mode));
    return countdown.update(reading(t0 + afterMs, off, 12.5, mode));
}

TEST(ShutdownCountdown, EachModeCountsItsOwnTimersDown) {
    for (int mode = 0; mode < operatingModeCount; ++mode) {
        ShutdownCountdown countdown;
        countdown.setTimers(storedTimers());
        const Countdown left = afterIgnitionOff(countdown, mode, 45'000);
        SCOPED_TRACE("mode " + std::to_string(mode));
        if (mode == 2) {
            EXPECT_EQ(left.railsOff.state, TimerState::never);
        } else {
            EXPECT_EQ(left.railsOff.state, TimerState::counting);
            EXPECT_DOUBLE_EQ(left.railsOff.seconds, 60.0 * (mode + 1) - 45);
        }
        if (mode == 5) {
            EXPECT_EQ(left.standbyOff.state, TimerState::never);
        } else {
            EXPECT_EQ(left.standbyOff.state, TimerState::counting);
            EXPECT_DOUBLE_EQ(left.standbyOff.seconds, 600.0 * (mode + 1) - 45);
        }
    }
}

TEST(ShutdownCountdown, StopsAtZeroAndIsGoneWhenTheIgnitionReturns) {
    ShutdownCountdown countdown;
    countdown.setTimers(storedTimers());
    const Countdown spent = afterIgnitionOff(countdown, 0, 90'000); // 60 s rails, 600 s standby
    EXPECT_EQ(spent.railsOff.state, TimerState::counting);
    EXPECT_EQ(spent.railsOff.seconds, 0);
    EXPECT_DOUBLE_EQ(spent.standbyOff.seconds, 510);

    const Countdown back = countdown.update(reading(t0 + 91'000, on, 13.9, 0));
    EXPECT_EQ(back.railsOff.state, TimerState::idle);
    EXPECT_EQ(back.standbyOff.state, TimerState::idle);
    // Off again: counted from the new moment.
    countdown.update(reading(t0 + 100'000, off, 12.6, 0));
    EXPECT_DOUBLE_EQ(countdown.update(reading(t0 + 110'000, off, 12.6, 0)).railsOff.seconds, 50);
}

TEST(ShutdownCountdown, UnknownWhenNotToldEnough) {
    ShutdownCountdown unread; // timers never read
    EXPECT_EQ(afterIgnitionOff(unread, 3, 1000).railsOff.state, TimerState::unknown);

    ShutdownCountdown offFromTheStart; // the ignition was off before the first reading
    offFromTheStart.setTimers(storedTimers());
    EXPECT_EQ(offFromTheStart.update(reading(t0, off, 12.6, 3)).railsOff.state,
              TimerState::unknown);

    ShutdownCountdown badMode;
    badMode.setTimers(storedTimers());
    EXPECT_EQ(afterIgnitionOff(badMode, 9, 1000).standbyOff.state, TimerState::unknown);
}

TEST(ShutdownCountdown, ResumesAfterTheSupplyWasNotAnswering) {
    ShutdownCountdown countdown;
    countdown.setTimers(storedTimers());
    afterIgnitionOff(countdown, 1, 1000);
    EXPECT_EQ(countdown.update(noSupply(t0 + 5000)).railsOff.state, TimerState::unknown);
    const Countdown later = countdown.update(reading(t0 + 20'000, off, 12.5, 1));
    EXPECT_DOUBLE_EQ(later.railsOff.seconds, 100);
    EXPECT_DOUBLE_EQ(later.standbyOff.seconds, 1180);
}

TEST(ShutdownCountdown, TimerRowsAreTheStoredOnesAndNeverIsTheirTopValue) {
    for (int mode = 0; mode < operatingModeCount; ++mode) {
        for (const std::string& name : {offDelayRowName(mode), hardOffRowName(mode)}) {
            const int row = paramRowNamed(name);
            ASSERT_GE(row, 0) << name;
            EXPECT_EQ(formatParamValue(paramTable[row], 0xFF, 0xFF), "Never");
            EXPECT_EQ(paramNumber(paramTable[row], 0xFF, 0xFF), neverClockSeconds);
        }
    }
}
} // namespace
