#include "FirstScales.h"
#include "ParamTable.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

namespace {
struct ExpectedRow {
    int row;
    int index;
    int size;
    const char* name;
    bool listed;
    ParamType type;
    double firstFactor;
    double firmware2Factor;
    const char* unit;
};

// The table as the product defines it, typed independently of the source.
// clang-format off
const ExpectedRow expectedRows[] = {
    {0, 0, 1, "Ignition HIGH limit", true, ParamType::Real, 0.1123, 0.1552, "[V]"},
    {1, 1, 1, "Ignition LOW limit", true, ParamType::Real, 0.1123, 0.1552, "[V]"},
    {2, 2, 1, "Ignition Debounce", false, ParamType::Unsigned, 10, 10, "[ms]"},
    {3, 3, 1, "Delay before PSU startup", true, ParamType::Unsigned, 1, 1, "[s]"},
    {4, 4, 1, "Min. VIN voltage at PSU startup", true, ParamType::Real, 0.1123, 0.1552, "[V]"},
    {5, 5, 1, "Min. VIN voltage while all rails ON", true, ParamType::Real, 0.1123, 0.1552, "[V]"},
    {6, 6, 1, "Min. VIN voltage while 5VSB=ON", true, ParamType::Real, 0.1123, 0.1552, "[V]"},
    {7, 7, 1, "Max. allowed VIN voltage", false, ParamType::Real, 0.1123, 0.1552, "[V]"},
    {8, 8, 1, "Max. limit for 12V", true, ParamType::Real, 0.0766, 0.1165, "[V]"},
    {9, 9, 1, "Min. limit for 12V", true, ParamType::Real, 0.0766, 0.1165, "[V]"},
    {10, 10, 1, "Max. limit for 5V", true, ParamType::Real, 0.0375, 0.0389, "[V]"},
    {11, 11, 1, "Min. limit for 5V", true, ParamType::Real, 0.0375, 0.0389, "[V]"},
    {12, 12, 1, "Max. limit for 3.3V", true, ParamType::Real, 0.0188, 0.0195, "[V]"},
    {13, 13, 1, "Min. limit for 3.3V", true, ParamType::Real, 0.0188, 0.0195, "[V]"},
    {14, 14, 1, "12V rail startup time", true, ParamType::Unsigned, 1, 1, "[ms]"},
    {15, 15, 1, "3.3V rail startup time", true, ParamType::Unsigned, 1, 1, "[ms]"},
    {16, 16, 2, "PWRSW \"push-down\" time", true, ParamType::Unsigned, 10, 10, "[ms]"},
    {17, 18, 1, "Try to turn ON the PSU for N time", true, ParamType::Unsigned, 1, 1, "try-outs"},
    {18, 19, 1, "Delay between ON try-outs", true, ParamType::Unsigned, 1, 1, "[s]"},
    {19, 20, 1, "Try to turn OFF the PSU for N time", true, ParamType::Unsigned, 1, 1, "try-outs"},
    {20, 21, 1, "Delay between OFF try-outs", true, ParamType::Unsigned, 1, 1, "[s]"},
    {21, 22, 1, "EMERGENCY shutdown time (5VSB)", false, ParamType::Unsigned, 1, 1, "[s]"},
    {22, 23, 1, "EMERGENCY shutdown timer", true, ParamType::Unsigned, 1, 1, "[s]"},
    {23, 24, 1, "PS ON 0 Threshold", false, ParamType::Unsigned, 10, 10, "[ms]"},
    {24, 25, 1, "PS ON 1 Threshold", false, ParamType::Unsigned, 10, 10, "[ms]"},
    {25, 26, 2, "THUMP Timeout", true, ParamType::Unsigned, 10, 10, "[ms]"},
    {26, 28, 1, "Maximum temperature", true, ParamType::Signed, 1, 1, "[\xB0" "C]"},
    {27, 29, 1, "Minimum temperature", true, ParamType::Signed, 1, 1, "[\xB0" "C]"},
    {28, 30, 1, "EMERGENCY OFF mode selector", false, ParamType::Unsigned, 1, 1, "mode"},
    {29, 31, 1, "5V Standby PSWOn Delay", false, ParamType::Unsigned, 10, 10, "[ms]"},
    {30, 32, 2, "Off-delay MODE 0", false, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {31, 34, 2, "Hard-off MODE 0", false, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {32, 36, 2, "Off-delay MODE 1", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {33, 38, 2, "Hard-off MODE 1", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {34, 40, 2, "Off-delay MODE 2", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {35, 42, 2, "Hard-off MODE 2", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {36, 44, 2, "Off-delay MODE 3", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {37, 46, 2, "Hard-off MODE 3", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {38, 48, 2, "Off-delay MODE 4", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {39, 50, 2, "Hard-off MODE 4", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {40, 52, 2, "Off-delay MODE 5", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {41, 54, 2, "Hard-off MODE 5", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {42, 56, 2, "Off-delay MODE 6", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {43, 58, 2, "Hard-off MODE 6", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {44, 60, 2, "Off-delay MODE 7", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {45, 62, 2, "Hard-off MODE 7", true, ParamType::Clock, 1, 1, "[hh:mm:ss]"},
    {46, 255, 1, "Reset to factory defaults", true, ParamType::Action, 1, 1, ""},
};

const char* const expectedDescriptions[] = {
    "Above this voltage IGN is considered ON",
    "Below this voltage IGN is considered OFF",
    "Ignition filter de-bouncing at PSU startup",
    "Initial startup delay to avoid re-cranking problems",
    "Input voltage STARTUP ZONE treshold [11.24V]",
    "Input voltage RUNNING ZONE treshold [7.02V]",
    "Input voltage STOPPING ZONE treshold [11.24V]",
    "Input voltage, HIGH SHUTDOWN treshold [29.86V]",
    "12V Rail MAX voltage treshold",
    "12V Rail MIN voltage treshold",
    "5V Rail MAX voltage treshold",
    "5V Rail MIN voltage treshold",
    "3.3V Rail MAX voltage treshold",
    "3.3V Rail MIN voltage treshold",
    "12V Rail STARTUP time",
    "3.3V Rail STARTUP time",
    "How long the ON/OFF button is pressed down",
    "Startup RETRY number (try n time to startup the motherboard)",
    "Interval between two adiacent startup retry",
    "Shutdown RETRY number (try n time to shutdown the motherboard)",
    "Interval between two consecutive shutdown retries",
    "5VSB OFF timer (EMERGENCY) in case ON/OFF pulse not detected by motehrboard",
    "Rails OFF timer (EMERGENCY) in case ON/OFF pulse not detected by motehrboard",
    "PSON 0 stage treshold value",
    "PSON 1 stage treshold value",
    "THUMP timeout, switching off the audio amplifier during motherboard startup/shutdown",
    "Maximum temperature",
    "Minimum temperature",
    "Emergency OFF mode (0 = immediate turn OFF the motherboard, 1 = keep sending ON/OFF pulses to M/B)",
    "Delay between 5v Standby startup and Power Switch On Pulse",
    "Rails OFF timer value in MODE 0 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 0 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 1 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 1 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 2 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 2 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 3 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 3 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 4 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 4 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 5 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 5 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 6 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 6 (max. 17:59:59 or Never)",
    "Rails OFF timer value in MODE 7 (max. 17:59:59 or Never)",
    "5VSB OFF timer value in MODE 7 (max. 17:59:59 or Never)",
    "Reset all settings to factory defaults (results visible only on next restart of the Zephra)",
};
// clang-format on

using ParamTableTest = FirstScales;
} // namespace

TEST_F(ParamTableTest, EveryRowMatchesTheDefinition) {
    ASSERT_EQ(std::size(paramTable), 47u);
    ASSERT_EQ(paramRowCount, 47);
    ASSERT_EQ(std::size(expectedRows), 47u);
    for (const ExpectedRow& expected : expectedRows) {
        SCOPED_TRACE("row " + std::to_string(expected.row));
        const ParamInfo& row = paramTable[expected.row];
        EXPECT_EQ(row.index, expected.index);
        EXPECT_EQ(row.size, expected.size);
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_EQ(row.listed, expected.listed);
        EXPECT_EQ(row.type, expected.type);
        EXPECT_EQ(row.factor, expected.firstFactor); // the double nearest the decimal
        EXPECT_STREQ(row.unit, expected.unit);
        EXPECT_STREQ(row.description, expectedDescriptions[expected.row]);
    }
}

TEST_F(ParamTableTest, SecondScaleSetChangesOnlyTheVoltageRowsAndStays) {
    EXPECT_FALSE(firmware2ScalesInUse());
    useFirmware2Scales();
    useFirmware2Scales(); // a second call changes nothing further
    EXPECT_TRUE(firmware2ScalesInUse());
    for (const ExpectedRow& expected : expectedRows) {
        SCOPED_TRACE("row " + std::to_string(expected.row));
        EXPECT_EQ(paramTable[expected.row].factor, expected.firmware2Factor);
    }
    EXPECT_EQ(paramTable[0].factor, 0.1552);
    EXPECT_EQ(paramTable[9].factor, 0.1165);
    EXPECT_EQ(paramTable[11].factor, 0.0389);
    EXPECT_EQ(paramTable[13].factor, 0.0195);

    restoreFirstScales();
    EXPECT_FALSE(firmware2ScalesInUse());
    for (const ExpectedRow& expected : expectedRows)
        EXPECT_EQ(paramTable[expected.row].factor, expected.firstFactor);
}

TEST_F(ParamTableTest, RowsOthersAddressByName) {
    const ParamInfo& offDelay3 = paramTable[36];
    EXPECT_STREQ(offDelay3.name, "Off-delay MODE 3");
    EXPECT_EQ(offDelay3.index, 0x2C);
    EXPECT_EQ(offDelay3.size, 2);
    EXPECT_EQ(offDelay3.type, ParamType::Clock);

    const ParamInfo& maxTemperature = paramTable[26];
    EXPECT_STREQ(maxTemperature.name, "Maximum temperature");
    EXPECT_EQ(maxTemperature.index, 0x1C);
    EXPECT_EQ(maxTemperature.size, 1);
    EXPECT_EQ(maxTemperature.type, ParamType::Signed);
    EXPECT_EQ(std::string(maxTemperature.unit), "[\xB0"
                                                "C]"); // Windows-1252 degree sign, one byte
    EXPECT_EQ(std::string(maxTemperature.unit).size(), 4u);

    const ParamInfo& reset = paramTable[46];
    EXPECT_EQ(reset.index, 255);
    EXPECT_EQ(reset.type, ParamType::Action);
    EXPECT_STREQ(reset.unit, "");

    EXPECT_STREQ(paramTable[16].name, "PWRSW \"push-down\" time");
}

TEST_F(ParamTableTest, IndicesRiseAndTwoByteRowsTakeTwoNumbers) {
    std::set<int> used;
    for (int row = 0; row < paramRowCount; ++row) {
        if (row > 0) {
            EXPECT_GT(paramTable[row].index, paramTable[row - 1].index) << "row " << row;
        }
        used.insert(paramTable[row].index);
        if (paramTable[row].size == 2 && row + 1 < paramRowCount) {
            EXPECT_GE(paramTable[row + 1].index, paramTable[row].index + 2) << "row " << row;
        }
        EXPECT_TRUE(paramTable[row].size == 1 || paramTable[row].size == 2) << "row " << row;
    }
    EXPECT_EQ(used.count(17), 0u);
    EXPECT_EQ(used.count(27), 0u);
    for (int row = 30; row <= 45; ++row) {
        EXPECT_EQ(paramTable[row].index, 32 + 2 * (row - 30));
        EXPECT_EQ(paramTable[row].type, ParamType::Clock);
    }
}

TEST_F(ParamTableTest, OptionListOffersTheListedRowsInTableOrder) {
    const std::vector<int> rows = optionListRows();
    ASSERT_EQ(rows.size(), 38u); // 39 entries with "Select a message ..."
    const std::set<int> unlisted = {2, 7, 21, 23, 24, 28, 29, 30, 31};
    std::vector<int> expected;
    for (int row = 0; row < paramRowCount; ++row) {
        if (!unlisted.count(row))
            expected.push_back(row);
    }
    EXPECT_EQ(rows, expected);
    EXPECT_STREQ(optionListFirstEntry, "Select a message ...");
    EXPECT_EQ(optionListFirstItemData, -1);
}
