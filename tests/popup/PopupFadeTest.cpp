/*
 * Drives the popup's fade as a plain state machine, with no window or timer. fadeReveal starts or
 * turns the fade and says whether a timer is needed; each fadeTick then moves the opacity one
 * step, until it asks for the timer to stop. The tests tick by hand and compare the opacities with
 * the expected climb and fall.
 */
#include "PopupFade.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ticks until the state machine stops the timer; the opacity after each tick.
std::vector<int> runFade(FadeState& fade) {
    std::vector<int> opacities;
    // The limit ends a fade that never stops; a full cycle from 0 takes 301 ticks before the
    // stopping one.
    for (int ticks = 0; ticks < 1000; ++ticks) {
        FadeTick tick = fadeTick(fade);
        EXPECT_EQ(tick.alpha, opacityAlpha(fade.opacity));
        if (tick.stopTimer)
            return opacities;
        opacities.push_back(fade.opacity);
    }
    ADD_FAILURE() << "the fade never stopped";
    return opacities;
}

std::vector<int> expectedCycle(int rest) {
    std::vector<int> cycle;
    for (int p = rest + 1; p <= fadePeak; ++p)
        cycle.push_back(p);
    // The peak appears twice, because the tick that turns the fade from rising to falling leaves
    // the opacity unchanged.
    cycle.push_back(fadePeak);
    for (int p = fadePeak - 1; p >= rest; --p)
        cycle.push_back(p);
    return cycle;
}

} // namespace

TEST(PopupFade, OneRevealFromInvisibleClimbsTo150AndFallsBackToZero) {
    FadeState fade;
    EXPECT_EQ(fadeReveal(fade), RevealStep::startTimer);
    EXPECT_EQ(runFade(fade), expectedCycle(0));
    EXPECT_FALSE(fade.timerRunning);
    EXPECT_FALSE(fade.rising);
    EXPECT_EQ(fade.opacity, 0);
}

TEST(PopupFade, AlwaysOnTopCycleStartsAndEndsAtTheTransparency) {
    FadeState fade{.opacity = 50, .alwaysOnTop = true, .transparency = 50};
    EXPECT_EQ(fadeReveal(fade), RevealStep::startTimer);
    EXPECT_EQ(runFade(fade), expectedCycle(50));
    EXPECT_EQ(fade.opacity, 50);
    EXPECT_EQ(opacityAlpha(fade.opacity), 127);
}

TEST(PopupFade, RevealWhileRisingChangesNothing) {
    FadeState fade;
    fadeReveal(fade);
    for (int i = 0; i < 30; ++i)
        fadeTick(fade);
    FadeState before = fade;
    EXPECT_EQ(fadeReveal(fade), RevealStep::alreadyRising);
    EXPECT_EQ(fade.opacity, before.opacity);
    EXPECT_TRUE(fade.rising);
    EXPECT_TRUE(fade.timerRunning);
    EXPECT_EQ(runFade(fade), [] {
        auto cycle = expectedCycle(0);
        // The 30 ticks above already used up the first 30 steps, so the rest of the cycle must
        // follow unbroken.
        return std::vector<int>(cycle.begin() + 30, cycle.end());
    }());
}

TEST(PopupFade, RevealWhileFallingClimbsAgainFromThere) {
    FadeState fade;
    fadeReveal(fade);
    for (int i = 0; i < 151 + 20; ++i) // up to the peak, its tick, then 20 down
        fadeTick(fade);
    ASSERT_FALSE(fade.rising);
    // 150 ticks up, one at the peak and 20 down give 130.
    ASSERT_EQ(fade.opacity, 130);
    EXPECT_EQ(fadeReveal(fade), RevealStep::rise); // the running timer carries on
    fadeTick(fade);
    EXPECT_EQ(fade.opacity, 131);
}

TEST(PopupFade, ATickAtRestStopsAtOnce) {
    FadeState fade{.timerRunning = true, .opacity = 0};
    FadeTick tick = fadeTick(fade);
    EXPECT_TRUE(tick.stopTimer);
    EXPECT_EQ(tick.alpha, 0);
    EXPECT_FALSE(fade.timerRunning);
}

TEST(PopupFade, AlphaScale) {
    // The result is cut, not rounded: 1 percent of 255 is 2.55 and gives 2. Above 100 percent it
    // stays at 255.
    const std::pair<int, int> cases[] = {{0, 0},    {1, 2},     {10, 25},   {50, 127},
                                         {99, 252}, {100, 255}, {101, 255}, {150, 255}};
    for (const auto& [percent, alpha] : cases)
        EXPECT_EQ(opacityAlpha(percent), alpha) << percent;
}
