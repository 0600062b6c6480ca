/*
 * Pins the exact text made from a voltage: one decimal, a zero in front of values below ten, and
 * dashes for exactly -1.
 */
#include "VoltageText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TrayVoltageText, TableOfReadings) {
    // The zero goes by the value before rounding: 9.97 is below ten and prints as 10.0, which
    // gives "010.0".
    const struct {
        float volts;
        const char* text;
    } cases[] = {
        {-1.0f, "--.-"},  {9.9f, "09.9"},    {0.5f, "00.5"},    {10.0f, "10.0"},
        {12.34f, "12.3"}, {9.97f, "010.0"},  {-2.5f, "0-2.5"},  {14.4f, "14.4"},
        {0.0f, "00.0"},   {-1.01f, "0-1.0"}, {-0.04f, "0-0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trayVoltageText(c.volts), c.text) << c.volts;
    }
}

TEST(TrayVoltageText, ExactHalvesRoundAwayFromZero) {
    // 12.25 and 0.75 are exact in binary; every C library must print the same.
    EXPECT_EQ(trayVoltageText(12.25f), "12.3");
    // Rounding halves to even would give 0.8 here too; 12.25 and -0.25 tell the rules apart, as
    // they would become 12.2 and -0.2.
    EXPECT_EQ(trayVoltageText(0.75f), "00.8");
    EXPECT_EQ(trayVoltageText(-0.25f), "0-0.3");
    // Just below a half stays below: 12.35f is 12.3500003..., 12.45f is 12.4499998...
    EXPECT_EQ(trayVoltageText(12.35f), "12.4");
    EXPECT_EQ(trayVoltageText(12.45f), "12.4");
}

TEST(TrayVoltageText, ValuesThatAreNoNumbersPrintTheSameOnEveryLibrary) {
    EXPECT_EQ(trayVoltageText(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(trayVoltageText(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(trayVoltageText(-std::numeric_limits<float>::infinity()), "0-inf");
    EXPECT_EQ(trayVoltageText(1.0e20f), "100000002004087734272.0");
}
