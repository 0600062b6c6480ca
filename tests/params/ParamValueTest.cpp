#include "FirstScales.h"
#include "ParamTable.h"
#include "ParamValue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {
// Rows used below, by row number.
constexpr int ignitionHigh = 0;       // Real, 0.1123 / 0.1552
constexpr int delayBeforeStartup = 3; // Unsigned, factor 1
constexpr int minVinAtStartup = 4;    // Real, 0.1123 / 0.1552
constexpr int maxLimit12V = 8;        // Real, 0.0766 / 0.1165
constexpr int maxLimit5V = 10;        // Real, 0.0375 / 0.0389
constexpr int ignitionDebounce = 2;   // Unsigned, factor 10
constexpr int pushDownTime = 16;      // Unsigned, size 2, factor 10
constexpr int maxTemperature = 26;    // Signed, size 1
constexpr int offDelayMode1 = 32;     // Clock
constexpr int offDelayMode3 = 36;     // Clock
constexpr int resetDefaults = 46;     // Action

// No row of the table is a two-byte signed value; the conversions still define one.
const ParamInfo signedWord = {0x40, 2, "signed word", true, ParamType::Signed, 1, "", ""};
const ParamInfo signedHalves = {0x41, 1, "signed halves", true, ParamType::Signed, 0.5, "", ""};

struct FormatCase {
    const ParamInfo* row;
    unsigned char b1, b2;
    const char* text;
};

struct ParseCase {
    const ParamInfo* row;
    const char* text;
    unsigned char high, low;
};

struct RefusedCase {
    const ParamInfo* row;
    const char* text;
};

const ParamInfo* row(int number) {
    return &paramTable[number];
}

using ParamValueTest = FirstScales;
} // namespace

TEST_F(ParamValueTest, FormatsEveryKind) {
    const FormatCase cases[] = {
        {row(minVinAtStartup), 100, 0, "11.23"},
        {row(maxLimit5V), 30, 0, "1.13"}, // single-precision 1.125: half away from zero
        {row(maxLimit5V), 10, 0, "0.38"},
        {row(maxLimit12V), 157, 0, "12.03"},
        {row(ignitionHigh), 0, 0, "0.00"},
        {row(delayBeforeStartup), 255, 0, "255"},
        {row(delayBeforeStartup), 5, 99, "5"}, // b2 is not read for one-byte rows
        {row(ignitionDebounce), 25, 0, "250"},
        {row(pushDownTime), 0x01, 0x2D, "3010"},
        {row(pushDownTime), 0xFF, 0xFF, "655350"},
        {row(maxTemperature), 0xF6, 0, "-10"},
        {row(maxTemperature), 0x7F, 0, "127"},
        {row(maxTemperature), 0x80, 0, "-128"},
        {row(maxTemperature), 0x07, 0, "7"},
        {&signedWord, 0x80, 0x00, "-32768"},
        {&signedWord, 0xFF, 0xFE, "-2"},
        {&signedWord, 0x7F, 0xFF, "32767"},
        {&signedHalves, 0xFD, 0, "-1"}, // -1.5 toward zero
        {&signedHalves, 0xFF, 0, "0"},  // -0.5 toward zero, no minus sign
        {row(offDelayMode3), 0x0E, 0x10, "01:00:00"},
        {row(offDelayMode3), 0xFF, 0xFE, "18:12:14"},
        {row(offDelayMode3), 0xFF, 0xFF, "Never"},
        {row(offDelayMode3), 0x00, 0x00, "00:00:00"},
        {row(offDelayMode1), 0xFD, 0x1F, "17:59:59"},
        {row(resetDefaults), 0x12, 0x34, "-"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->name) + " " + std::to_string(c.b1) + "," +
                     std::to_string(c.b2));
        EXPECT_EQ(formatParamValue(*c.row, c.b1, c.b2), c.text);
    }
}

TEST_F(ParamValueTest, FormatsWithTheSecondScaleSetOnceSwitched) {
    useFirmware2Scales();
    EXPECT_EQ(formatParamValue(*row(minVinAtStartup), 100, 0), "15.52");
    EXPECT_EQ(formatParamValue(*row(maxLimit12V), 100, 0), "11.65");
    EXPECT_EQ(formatParamValue(*row(maxLimit5V), 100, 0), "3.89");
    EXPECT_EQ(formatParamValue(*row(12), 100, 0), "1.95");
    EXPECT_EQ(formatParamValue(*row(delayBeforeStartup), 100, 0), "100");
}

TEST_F(ParamValueTest, ParsesEveryKindWithClampsAndRounding) {
    const ParseCase cases[] = {
        {row(minVinAtStartup), "11.24", 0, 100},
        {row(minVinAtStartup), "11.23", 0, 100},
        {row(ignitionHigh), "12", 0, 0x6B}, // 106.86 rounds up
        {row(ignitionHigh), "-5", 0, 0},
        {row(ignitionHigh), "99999999", 0, 255},
        {row(ignitionHigh), " \t12V", 0, 0x6B}, // blanks skipped, trailing text ignored
        {row(delayBeforeStartup), "2.5", 0, 3}, // halves round up
        {row(delayBeforeStartup), "2.49", 0, 2},
        {row(delayBeforeStartup), "+.5", 0, 1},
        {row(delayBeforeStartup), "7.", 0, 7},
        {row(delayBeforeStartup), "1e3", 0, 255},
        {row(delayBeforeStartup), "1e", 0, 1},   // an exponent without digits is not read
        {row(delayBeforeStartup), "0x10", 0, 0}, // no hexadecimal: reads the 0
        {row(delayBeforeStartup), "1,5", 0, 1},  // the separator is a point, always
        {row(delayBeforeStartup), "123456789", 0, 255},
        {row(pushDownTime), "3005", 0x01, 0x2D},
        {row(pushDownTime), "3004.9", 0x01, 0x2C}, // just below a half stays down
        {row(pushDownTime), "1e3", 0x00, 0x64},
        {row(pushDownTime), "123456789", 0xFF, 0xFF}, // read as 12345678, clamped
        {row(pushDownTime), "-1", 0x00, 0x00},
        {row(maxTemperature), "85", 0, 0x55},
        {row(maxTemperature), "-10", 0, 0xF6},
        {row(maxTemperature), "-5", 0, 0xFB},
        {row(maxTemperature), "200", 0, 0x7F},
        {row(maxTemperature), "-200", 0, 0x80},
        {row(maxTemperature), "2.5", 0, 0x03},
        {row(maxTemperature), "-2.5", 0, 0xFE}, // integer part, plus one only for a positive half
        {&signedWord, "-2", 0xFF, 0xFE},
        {&signedWord, "40000", 0x7F, 0xFF},
        {&signedWord, "-40000", 0x80, 0x00},
        {row(offDelayMode1), "17:59:59", 0xFD, 0x1F},
        {row(offDelayMode1), "00:00:00", 0x00, 0x00},
        {row(offDelayMode3), "00:30:00", 0x07, 0x08},
        {row(offDelayMode1), "never", 0xFF, 0xFF},
        {row(offDelayMode1), "NEVER", 0xFF, 0xFF},
        {row(offDelayMode1), " 1:00:00", 0x0E, 0x10}, // fields read like strtol
        {row(offDelayMode1), "+1:0x:00", 0x0E, 0x10},
        {row(resetDefaults), "", 0, 0xFF},
        {row(resetDefaults), "whatever", 0, 0xFF},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.row->name) + " \"" + c.text + "\"");
        unsigned char high = 0xAA, low = 0xAA;
        ASSERT_TRUE(parseParamValue(*c.row, c.text, high, low));
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
    }
}

TEST_F(ParamValueTest, RefusalsWriteNothing) {
    const RefusedCase refused[] = {
        {row(minVinAtStartup), ""},
        {row(delayBeforeStartup), ""},
        {row(maxTemperature), ""},
        {row(offDelayMode1), ""},
        {row(minVinAtStartup), "1e999"},
        {row(minVinAtStartup), "-1e999"},
        {row(minVinAtStartup), "1e-999"},
        {row(minVinAtStartup), "abc"},
        {row(minVinAtStartup), "."},
        {row(minVinAtStartup), "-"},
        {row(minVinAtStartup), "inf"},
        {row(minVinAtStartup), "nan"},
        {row(minVinAtStartup), "        12"}, // the number starts after the eighth character
        {row(offDelayMode1), " Never"},
        {row(offDelayMode1), "Never "},
        {row(offDelayMode1), "18:00:00"},
        {row(offDelayMode1), "1:00:00"},
        {row(offDelayMode1), "01-00-00"},
        {row(offDelayMode1), "01:60:00"},
        {row(offDelayMode1), "01:00:60"},
        {row(offDelayMode1), "-1:00:00"},
        {row(offDelayMode1), "01:-1:00"},
        {row(offDelayMode1), "aa:00:00"},
        {row(offDelayMode1), "01:00: x"},
        {row(offDelayMode1), "01:00:00 "},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(std::string(c.row->name) + " \"" + c.text + "\"");
        unsigned char high = 0xAA, low = 0x55;
        EXPECT_FALSE(parseParamValue(*c.row, c.text, high, low));
        EXPECT_EQ(high, 0xAA);
        EXPECT_EQ(low, 0x55);
    }
}

TEST_F(ParamValueTest, ParsesWithTheSecondScaleSetOnceSwitched) {
    useFirmware2Scales();
    unsigned char high = 0, low = 0;
    ASSERT_TRUE(parseParamValue(*row(minVinAtStartup), "15.52", high, low));
    EXPECT_EQ(low, 100);
    ASSERT_TRUE(parseParamValue(*row(ignitionHigh), "12", high, low));
    EXPECT_EQ(low, 77); // 12 / 0.1552 = 77.3
}

// What the value field shows for a raw value must be sent back unchanged: for
// every kind of row in the table and every raw value whose text is accepted, in
// both scale sets. Rows alike in kind, size and factor convert alike.
TEST_F(ParamValueTest, ShownTextParsesBackToTheSameBytes) {
    for (bool secondSet : {false, true}) {
        if (secondSet)
            useFirmware2Scales();
        std::set<std::tuple<ParamType, int, double>> tried;
        for (int number = 0; number < paramRowCount; ++number) {
            const ParamInfo& info = paramTable[number];
            if (info.type == ParamType::Action ||
                !tried.insert({info.type, info.size, info.factor}).second)
                continue;
            const int values = info.size == 1 ? 256 : 65536;
            int mismatches = 0;
            for (int raw = 0; raw < values; ++raw) {
                const auto b1 = static_cast<unsigned char>(info.size == 1 ? raw : raw >> 8);
                const auto b2 = static_cast<unsigned char>(info.size == 1 ? 0 : raw & 0xFF);
                const std::string text = formatParamValue(info, b1, b2);
                unsigned char high = 0, low = 0;
                const bool accepted = parseParamValue(info, text, high, low);
                // Clock texts from 18:00:00 up are beyond what can be typed.
                const bool typable = info.type != ParamType::Clock || raw < 64800 || raw == 65535;
                const bool ok = accepted == typable &&
                                (!accepted || (info.size == 1 ? high == 0 && low == b1
                                                              : high == b1 && low == b2));
                if (!ok && ++mismatches <= 3)
                    ADD_FAILURE() << "row " << number << " raw " << raw << " text " << text
                                  << (secondSet ? " (second set)" : "");
            }
        }
    }
}

// The number is the shown text's value, for every raw value of every kind of
// row in both scale sets: what the daemon computes with is what a user reads.
TEST_F(ParamValueTest, NumberIsTheValueOfTheShownText) {
    const auto textValue = [](const ParamInfo& info, const std::string& text) {
        if (info.type == ParamType::Action)
            return 0.0;
        if (info.type != ParamType::Clock)
            return std::strtod(text.c_str(), nullptr);
        if (text == "Never")
            return 65535.0;
        int hours = 0, minutes = 0, seconds = 0;
        EXPECT_EQ(std::sscanf(text.c_str(), "%d:%d:%d", &hours, &minutes, &seconds), 3) << text;
        return hours * 3600.0 + minutes * 60.0 + seconds;
    };
    for (bool secondSet : {false, true}) {
        if (secondSet)
            useFirmware2Scales();
        std::set<std::tuple<ParamType, int, double>> tried;
        std::vector<const ParamInfo*> rows{&signedWord, &signedHalves};
        for (int number = 0; number < paramRowCount; ++number)
            rows.push_back(&paramTable[number]);
        int mismatches = 0;
        for (const ParamInfo* info : rows) {
            if (!tried.insert({info->type, info->size, info->factor}).second)
                continue;
            const int values = info->size == 1 ? 256 : 65536;
            for (int raw = 0; raw < values; ++raw) {
                const auto b1 = static_cast<unsigned char>(info->size == 1 ? raw : raw >> 8);
                const auto b2 = static_cast<unsigned char>(info->size == 1 ? 0 : raw & 0xFF);
                const std::string text = formatParamValue(*info, b1, b2);
                const double number = paramNumber(*info, b1, b2);
                if (number != textValue(*info, text) && ++mismatches <= 3)
                    ADD_FAILURE() << info->name << " raw " << raw << " text " << text << " number "
                                  << number << (secondSet ? " (second set)" : "");
            }
        }
    }
}

TEST(ParamRowNamed, FindsEveryRowByItsExactNameOnly) {
    for (int row = 0; row < paramRowCount; ++row)
        EXPECT_EQ(paramRowNamed(paramTable[row].name), row) << paramTable[row].name;
    EXPECT_EQ(paramRowNamed("ignition high limit"), -1);
    EXPECT_EQ(paramRowNamed("Ignition HIGH"), -1);
    EXPECT_EQ(paramRowNamed(""), -1);
}
