// A sample from a decoded status report, and the input's measuring step.
#include "PowerSample.h"

#include <gtest/gtest.h>

namespace {
// A status report with the input at raw 100, temperature 31 and mode 4.
StatusReading decoded(int firmwareMajor, bool whole = true) {
    unsigned char report[24] = {0x21};
    report[2] = 100;
    report[12] = 31;
    report[17] = 4;
    report[23] = static_cast<unsigned char>(firmwareMajor << 4);
    return decodeStatus(report, whole ? 24 : 10, scaleSetFor(firmwareMajor));
}

TEST(PowerSample, TheInputStepOfEachScaleSet) {
    EXPECT_DOUBLE_EQ(inputVoltageStep(ScaleSet::first), 0.1123);
    EXPECT_DOUBLE_EQ(inputVoltageStep(ScaleSet::firmware2), 0.1552);
    for (int major : {1, 2}) {
        const double step = inputVoltageStep(scaleSetFor(major));
        EXPECT_NEAR(decoded(major).inputVoltage, 100 * step, 1e-5) << "firmware " << major;
    }
}

TEST(PowerSample, FromAStatusReport) {
    const PowerSample sample = powerSample(123, decoded(2), IgnitionInput::off);
    EXPECT_EQ(sample.timeMs, 123);
    EXPECT_TRUE(sample.connected);
    EXPECT_EQ(sample.ignition, IgnitionInput::off);
    EXPECT_NEAR(sample.inputVoltage, 15.52, 1e-5);
    EXPECT_EQ(sample.temperature, 31);
    EXPECT_EQ(sample.mode, 4);

    const PowerSample none = powerSample(124, decoded(2, false), IgnitionInput::on);
    EXPECT_FALSE(none.connected);
    EXPECT_EQ(none.ignition, IgnitionInput::unknown);
}
} // namespace
