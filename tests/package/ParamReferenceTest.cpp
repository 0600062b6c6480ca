// The generated parameter reference: ranges and steps from the conversions,
// both scale sets, UTF-8 text, and the table left in the scale set it was in.
#include "ParamReference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ParamReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { restoreFirstScales(); }
    void TearDown() override { restoreFirstScales(); }
};

struct RangeCase {
    int row;
    const char* lowest;
    const char* highest;
    const char* noTimeout;
    const char* step;
};

} // namespace

TEST_F(ParamReferenceTest, RangesAndStepsFollowTheConversions) {
    const RangeCase cases[] = {
        {4, "0.00", "28.64", "", "0.1123"},                // Real, first scale set
        {12, "0.00", "4.79", "", "0.0188"},                // 3.3 V rail
        {16, "0", "655350", "", "10"},                     // two bytes, factor 10
        {3, "0", "255", "", "1"},                          // one byte
        {26, "-128", "127", "", "1"},                      // signed
        {32, "00:00:00", "17:59:59", "Never", "00:00:01"}, // the longest time below Never
        {46, "", "", "", ""},                              // a command has no value
    };
    for (const RangeCase& expected : cases) {
        const ParamInfo& row = paramTable[expected.row];
        const ParamRange range = paramRange(row);
        EXPECT_EQ(range.lowest, expected.lowest) << row.name;
        EXPECT_EQ(range.highest, expected.highest) << row.name;
        EXPECT_EQ(range.noTimeout, expected.noTimeout) << row.name;
        EXPECT_EQ(paramStep(row), expected.step) << row.name;
    }
    useFirmware2Scales();
    EXPECT_EQ(paramRange(paramTable[4]).highest, "39.58");
    EXPECT_EQ(paramStep(paramTable[4]), "0.1552");
}

// The group does not depend on the scale set the table holds.
TEST_F(ParamReferenceTest, GroupsAreTheVoltagesTheOtherValuesAndTheCommands) {
    for (const bool second : {false, true}) {
        if (second)
            useFirmware2Scales();
        EXPECT_EQ(paramGroup(4), ParamGroup::voltages);
        EXPECT_EQ(paramGroup(12), ParamGroup::voltages);
        EXPECT_EQ(paramGroup(16), ParamGroup::timesCountsTemperatures);
        EXPECT_EQ(paramGroup(26), ParamGroup::timesCountsTemperatures);
        EXPECT_EQ(paramGroup(32), ParamGroup::timesCountsTemperatures);
        EXPECT_EQ(paramGroup(46), ParamGroup::commands);
    }
}

TEST_F(ParamReferenceTest, ListsEveryOfferedParameterWithBothScaleSetsForVoltages) {
    const std::string md = parameterReferenceMarkdown();
    for (int row : optionListRows()) {
        const std::string name = paramTable[row].name;
        EXPECT_NE(md.find("| " + name + " |"), std::string::npos) << name;
    }
    EXPECT_NE(md.find("| Ignition HIGH limit | 0.00 to 28.64 V, step 0.1123 V | "
                      "0.00 to 39.58 V, step 0.1552 V |"),
              std::string::npos);
    EXPECT_NE(md.find("| Off-delay MODE 1 | [hh:mm:ss] | 00:00:00 to 17:59:59, or Never |"),
              std::string::npos);
    // Not offered: not documented.
    EXPECT_EQ(md.find("Ignition Debounce"), std::string::npos);
    EXPECT_NE(md.find("keeps 9 further settings"), std::string::npos);
}

TEST_F(ParamReferenceTest, WritesTheDegreeSignInUtf8) {
    const std::string md = parameterReferenceMarkdown();
    EXPECT_NE(md.find("| Maximum temperature | [\xC2\xB0"
                      "C] | -128 to 127 | 1 |"),
              std::string::npos);
    for (size_t i = 0; i < md.size(); ++i) {
        if (static_cast<unsigned char>(md[i]) == 0xB0) {
            EXPECT_EQ(static_cast<unsigned char>(md[i - 1]), 0xC2) << "at " << i;
        }
    }
}

TEST_F(ParamReferenceTest, LeavesTheTableInTheScaleSetItFound) {
    parameterReferenceMarkdown();
    EXPECT_FALSE(firmware2ScalesInUse());
    EXPECT_DOUBLE_EQ(paramTable[4].factor, 0.1123);
    useFirmware2Scales();
    parameterReferenceMarkdown();
    EXPECT_TRUE(firmware2ScalesInUse());
    EXPECT_DOUBLE_EQ(paramTable[4].factor, 0.1552);
}
