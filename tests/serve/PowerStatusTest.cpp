// The ignition state by the stored limits, with its hysteresis, and the
// input's nearness to the supply's cut-off.
#include "PowerStatus.h"

#include <gtest/gtest.h>

namespace {
const SupplyLimits limits{13.19, 12.8, 10.8};

struct IgnitionCase {
    IgnitionState previous;
    double ignition;
    IgnitionState expected;
};

TEST(PowerStatus, IgnitionFollowsTheLimitsWithHysteresis) {
    using S = IgnitionState;
    const IgnitionCase cases[] = {
        {S::unknown, 14.0, S::on},  {S::off, 13.19f, S::on}, // at HIGH, as a float reading
        {S::on, 13.18, S::on},      {S::off, 13.18, S::off}, // between: the last word stays
        {S::on, 12.81, S::on},      {S::on, 12.8f, S::off},  // at LOW, as a float reading
        {S::unknown, 13.0, S::off}, {S::on, 0.0, S::off},    // no word yet between: off
    };
    for (const IgnitionCase& c : cases)
        EXPECT_EQ(nextIgnitionState(c.previous, c.ignition, limits), c.expected)
            << "previous " << static_cast<int>(c.previous) << ", ignition " << c.ignition;
}

TEST(PowerStatus, InputNearCutOffWithinTheMargin) {
    EXPECT_TRUE(inputNearCutOff(11.1, limits, 0.3));
    EXPECT_TRUE(inputNearCutOff(10.5, limits, 0.3));
    EXPECT_FALSE(inputNearCutOff(11.11, limits, 0.3));
    EXPECT_FALSE(inputNearCutOff(10.81, limits, 0.0));
}
} // namespace
