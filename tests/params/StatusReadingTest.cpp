/*
 * Checks the steps between a raw status report and its texts, without a window. The first tests
 * cover number formatting, flag texts and the voltage rule on their own; the later ones run
 * decodeStatus on a whole 24-byte report and pass its fields to the text functions. decodeStatus
 * also changes shared state: a firmware 2 report switches the voltage scales for the reports after
 * it. Tests that decode therefore use the FirstScales fixture, while the pure text tests need
 * none.
 */
#include "DecimalText.h"
#include "FirstScales.h"
#include "StatusReading.h"
#include "StatusTexts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {
using Report = std::array<unsigned char, 24>;

Report statusReport(unsigned char version) {
    // The braces zero the array, so the bytes not set below, such as 1 and 13, are 0.
    Report r{};
    r[0] = 0x21;
    r[2] = 100;  // input voltage
    r[3] = 107;  // ignition
    r[4] = 176;  // 3.3 V rail
    r[5] = 30;   // 5 V rail
    r[6] = 157;  // 12 V rail
    r[7] = 0xA5; // voltage flags
    r[8] = 0x01; // status flags 1
    r[9] = 0x80; // timer flags
    r[10] = 0x0C;
    r[11] = 0xFF; // status flags 2
    r[12] = 0xFB;
    r[14] = 0x3C; // input flags
    r[15] = 0x00; // output flags
    r[17] = 3;
    r[23] = version;
    return r;
}

using StatusReadingTest = FirstScales;
} // namespace

TEST(DecimalText, ExactHalvesRoundAwayFromZero) {
    // 1.125 and 0.625 are exact in binary, so they are true halves and go up to 1.13 and 0.63,
    // where rounding to even would give 1.12 and 0.62. 2.675f is stored slightly below 2.675 and
    // gives 2.67, while 0.995f is stored slightly above and gives 1.00. A small negative value
    // keeps its sign as -0.00.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.125f, "1.13"},    {-1.125f, "-1.13"},
        {0.625f, "0.63"},    {0.375f, "0.38"},
        {0.015625f, "0.02"}, {2.675f, "2.67"},
        {0.005f, "0.00"},    {0.0f, "0.00"},
        {11.23f, "11.23"},   {100.0f, "100.00"},
        {0.995f, "1.00"},    {0.9949f, "0.99"},
        {-0.004f, "-0.00"},  {1.0e10f, "10000000000.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTwoDecimals(c.value), c.text) << "value " << c.value;
}

TEST(StatusTexts, FlagTextIsBitSevenFirst) {
    EXPECT_EQ(flagText(0xA5), "10100101");
    EXPECT_EQ(flagText(0x00), "00000000");
    EXPECT_EQ(flagText(0xFF), "11111111");
    EXPECT_EQ(flagText(0x01), "00000001");
    EXPECT_EQ(flagText(0x80), "10000000");
}

TEST(StatusTexts, VoltageRuleRoundsFactorAndProductToSinglePrecision) {
    // 0.0375 as a float is a little too large, so the product with 30 is about 1.12500004.
    // Narrowing that to float again gives exactly 1.125, the half that is then shown as 1.13.
    EXPECT_EQ(scaleVoltage(30, 0.0375), 1.125f);
    EXPECT_EQ(voltageText(scaleVoltage(30, 0.0375)), "1.13");
    EXPECT_EQ(voltageText(scaleVoltage(10, 0.0375)), "0.38");
    EXPECT_EQ(voltageText(scaleVoltage(100, 0.1123)), "11.23");
    EXPECT_EQ(voltageText(scaleVoltage(100, 0.1552)), "15.52");
    EXPECT_EQ(voltageText(scaleVoltage(0, 0.1123)), "0.00");
    EXPECT_EQ(voltageText(scaleVoltage(255, 0.1552)), "39.58");
}

TEST_F(StatusReadingTest, FirmwareOneKeepsTheFirstScaleSet) {
    const Report r = statusReport(0x13);
    const StatusReading reading = decodeStatus(r.data(), 24);
    // ASSERT stops the test here, since the other fields are worth checking only in a valid
    // reading.
    ASSERT_TRUE(reading.valid);
    EXPECT_FALSE(firmware2ScalesInUse());
    EXPECT_EQ(reading.firmwareMajor, 1);
    EXPECT_EQ(reading.firmwareMinor, 3);
    EXPECT_EQ(voltageText(reading.inputVoltage), "11.23");
    EXPECT_EQ(voltageText(reading.ignitionVoltage), "12.02");
    EXPECT_EQ(voltageText(reading.rail3V3), "3.31");
    EXPECT_EQ(voltageText(reading.rail5V), "1.13");
    EXPECT_EQ(voltageText(reading.rail12V), "12.03");
    // Repeats the rule step by step: factor narrowed to float, multiplied as double, product
    // narrowed to float. The comparison is exact, so a change in where rounding happens shows up
    // here.
    EXPECT_EQ(reading.inputVoltage, static_cast<float>(static_cast<double>(0.1123f) * 100));
    EXPECT_EQ(reading.rail5V, 1.125f);
    EXPECT_EQ(reading.temperature, -5);
    EXPECT_EQ(twoDigitText(reading.temperature), "-5");
    EXPECT_EQ(reading.state, 12);
    EXPECT_EQ(twoDigitText(reading.state), "12");
    EXPECT_EQ(reading.mode, 3);
    EXPECT_EQ(reading.voltageFlags, 0xA5);
    EXPECT_EQ(flagText(reading.voltageFlags), "10100101");
    EXPECT_EQ(flagText(reading.statusFlags1), "00000001");
    EXPECT_EQ(flagText(reading.timerFlags), "10000000");
    EXPECT_EQ(flagText(reading.statusFlags2), "11111111");
    EXPECT_EQ(flagText(reading.inputFlags), "00111100");
    EXPECT_EQ(flagText(reading.outputFlags), "00000000");
    EXPECT_EQ(captionText(reading), "Zephra ver: 1.3 mode: 03");
}

TEST_F(StatusReadingTest, FirmwareTwoSwitchesScalesBeforeTheVoltages) {
    Report r = statusReport(0x21);
    const StatusReading reading = decodeStatus(r.data(), 24);
    ASSERT_TRUE(reading.valid);
    EXPECT_TRUE(firmware2ScalesInUse());
    // The version is in byte 23, after the voltages in bytes 2 to 6, yet it has to be examined
    // first: this same report must already use the new factor, 100 * 0.1552.
    EXPECT_EQ(voltageText(reading.inputVoltage), "15.52");
    EXPECT_EQ(voltageText(reading.rail5V), "1.17"); // 30 * 0.0389
    EXPECT_EQ(captionText(reading), "Zephra ver: 2.1 mode: 03");

    // Later reports of an older firmware do not switch back.
    r[23] = 0x13;
    EXPECT_EQ(voltageText(decodeStatus(r.data(), 24).inputVoltage), "15.52");
}

TEST_F(StatusReadingTest, SignedBytesAndTwoDigitTexts) {
    Report r = statusReport(0x10);
    r[12] = 0x07;
    // 0xFF is -1 as a signed byte. The minus sign counts towards the two characters, so the text
    // is -1 and not -01.
    r[10] = 0xFF;
    r[17] = 200; // the mode byte is unsigned
    // Each half of the version byte is printed as a decimal number, so 0xF9 gives 15.9.
    r[23] = 0xF9;
    const StatusReading reading = decodeStatus(r.data(), 24);
    EXPECT_EQ(twoDigitText(reading.temperature), "07");
    EXPECT_EQ(reading.state, -1);
    EXPECT_EQ(twoDigitText(reading.state), "-1");
    EXPECT_EQ(captionText(reading), "Zephra ver: 15.9 mode: 200");
}

TEST_F(StatusReadingTest, AnythingButAWholeStatusReportIsNotDecoded) {
    // The version is 2.0 on purpose: if a rejected report were still examined for its version, the
    // scales would switch and the last check would fail.
    Report r = statusReport(0x20);
    EXPECT_FALSE(decodeStatus(r.data(), 23).valid);
    EXPECT_FALSE(decodeStatus(nullptr, 24).valid);
    r[0] = 0x31;
    EXPECT_FALSE(decodeStatus(r.data(), 24).valid);
    EXPECT_FALSE(firmware2ScalesInUse()); // none of them switched the scales
}
