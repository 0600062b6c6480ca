/*
 * Checks how a text skin of sixteen numbered rows becomes a SkinLayout, and what the caller gets
 * when the file is short, incomplete or absent. The SkinLayout tests replace one row of a complete
 * skin, write it out as skin0.qbs and pass the opened CQBSkin to readSkinLayout. The LoadSkin
 * tests go one level up, through loadSkinLayout, which finds the file by index, falls back to
 * builtInSkin() and writes the index to the profile store after a successful file load. The popup
 * size is worked out apart from the layout, by popupSizeForBitmap.
 */
#include "CQBSkin.h"
#include "FakeProfileStore.h"
#include "ScratchDirectory.h"
#include "SkinLoader.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Row n sits at index n - 1, and the tests that replace or drop a row rely on that. The expected
// values of the first test are these rows, so the two must change together.
std::vector<std::string> completeSkinLines() {
    return {
        "1=Test skin",      "2=corner.bmp",
        "3=floating.bmp",   "4=0",
        "5=Tahoma|1|0|12",  "6=10|20|30",
        "7=Verdana|0|1|16", "8=200|210|220",
        "9=5|3|In",         "10=40|3",
        "11=60|3|Ign",      "12=100|3",
        "13=5|20|Rails",    "14=40|20|70|20|100|20",
        "15=5|37|Temp",     "16=40|37",
    };
}

std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Reads a skin whose lines are the complete skin's, with line `number` replaced.
bool readWithLine(int number, const std::string& line, SkinLayout& layout) {
    // Open gets an index and no path, so this directory must stay alive until the reader is done.
    ScratchDirectory directory;
    auto lines = completeSkinLines();
    // number counts from 1 and must lie in 1 to 16, since the index is not checked.
    lines[number - 1] = line;
    directory.write("skin0.qbs", join(lines));
    CQBSkin reader;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(reader.Open(0));
    return readSkinLayout(reader, layout);
}

} // namespace

TEST(SkinLayout, ACompleteFileSetsEveryMember) {
    SkinLayout layout;
    ASSERT_TRUE(readWithLine(1, "1=Test skin", layout));
    EXPECT_EQ(layout.name, "Test skin");
    EXPECT_EQ(layout.cornerBitmap, "corner.bmp");
    EXPECT_EQ(layout.floatingBitmap, "floating.bmp");
    EXPECT_FALSE(layout.rightAlign);
    // A font row is face, bold, italic, size: Tahoma|1|0|12 is 12 high, bold and upright.
    EXPECT_EQ(layout.labelFont, (SkinFont{"Tahoma", 12, boldWeight, false}));
    EXPECT_EQ(layout.valueFont, (SkinFont{"Verdana", 16, 0, true}));
    // Colours are packed with red in the lowest byte: 10|20|30 is 0x0A, 0x14, 0x1E and so
    // 0x001E140A.
    EXPECT_EQ(layout.labelColour, 0x001E140Au);
    EXPECT_EQ(layout.valueColour, 0x00DCD2C8u);
    EXPECT_EQ(layout.vinLabel, "In");
    EXPECT_EQ(layout.vinLabelPos, (SkinPoint{5, 3}));
    EXPECT_EQ(layout.vinPos, (SkinPoint{40, 3}));
    EXPECT_EQ(layout.ignLabel, "Ign");
    EXPECT_EQ(layout.ignLabelPos, (SkinPoint{60, 3}));
    EXPECT_EQ(layout.ignPos, (SkinPoint{100, 3}));
    EXPECT_EQ(layout.railsLabel, "Rails");
    EXPECT_EQ(layout.railsLabelPos, (SkinPoint{5, 20}));
    // Row 14 carries three points as six numbers, x before y, for the three rails in turn.
    EXPECT_EQ(layout.v3Pos, (SkinPoint{40, 20}));
    EXPECT_EQ(layout.v5Pos, (SkinPoint{70, 20}));
    EXPECT_EQ(layout.v12Pos, (SkinPoint{100, 20}));
    EXPECT_EQ(layout.tempLabel, "Temp");
    EXPECT_EQ(layout.tempLabelPos, (SkinPoint{5, 37}));
    EXPECT_EQ(layout.tempPos, (SkinPoint{40, 37}));
}

TEST(SkinLayout, ValueKinds) {
    SkinLayout layout;
    // Each component keeps its low byte only, so 300 becomes 300 - 256 = 44 and 256 becomes 0. The
    // key c passes too: a row is known by its place in the file, not by the text before the equals
    // sign.
    ASSERT_TRUE(readWithLine(6, "c=300|0|256", layout));
    EXPECT_EQ(layout.labelColour, 0x0000002Cu); // RGB(44, 0, 0)
    // -1 and 511 both have the low byte 255, so all three components come out as 0xFF.
    ASSERT_TRUE(readWithLine(8, "c=-1|255|511", layout));
    EXPECT_EQ(layout.valueColour, 0x00FFFFFFu);

    // Any flag but 0 counts as set, so 2 is bold, and a size of 0 is replaced by 14.
    ASSERT_TRUE(readWithLine(5, "f=Arial|2|0|0", layout));
    EXPECT_EQ(layout.labelFont, (SkinFont{"Arial", 14, boldWeight, false}));
    // A negative size gets the same 14.
    ASSERT_TRUE(readWithLine(7, "f=Arial|0|7|-5", layout));
    EXPECT_EQ(layout.valueFont, (SkinFont{"Arial", 14, 0, true}));
    ASSERT_TRUE(readWithLine(5, "f=Arial|bold|x|big", layout)); // not numbers: 0
    EXPECT_EQ(layout.labelFont, (SkinFont{"Arial", 14, 0, false}));

    // A Windows LOGFONT holds 32 characters of face name with the terminator, which leaves 31 for
    // the name.
    std::string longFace = "A face name far longer than thirty-one characters";
    ASSERT_TRUE(readWithLine(5, "f=" + longFace + "|0|0|12", layout));
    EXPECT_EQ(layout.labelFont.face, longFace.substr(0, 31));

    ASSERT_TRUE(readWithLine(4, "a= 7", layout));
    EXPECT_TRUE(layout.rightAlign);
    ASSERT_TRUE(readWithLine(10, "p= -12|+8xyz", layout));
    EXPECT_EQ(layout.vinPos, (SkinPoint{-12, 8}));
}

TEST(SkinLayout, LabelLinesWithoutTextAndALineStartingWithSeparator) {
    SkinLayout layout;
    // Two numbers are enough for a label row; the text stays empty and the read still succeeds.
    ASSERT_TRUE(readWithLine(9, "v=58|2", layout));
    EXPECT_EQ(layout.vinLabelPos, (SkinPoint{58, 2}));
    EXPECT_EQ(layout.vinLabel, "");

    // The row reads as if the leading separator were skipped: 58 takes the key's place, 2 becomes
    // x, V(in): read as a number gives y = 0, and no third value is left for the text.
    ASSERT_TRUE(readWithLine(9, "=58|2|V(in):", layout));
    EXPECT_EQ(layout.vinLabelPos, (SkinPoint{2, 0}));
    EXPECT_EQ(layout.vinLabel, "");

    ASSERT_TRUE(readWithLine(2, "no path here", layout)); // an absent path is allowed
    EXPECT_EQ(layout.cornerBitmap, "");
}

TEST(SkinLayout, ALineWithoutTheValuesItsRowNeedsFailsTheRead) {
    // Each row falls short by at least one value: a font needs four, a colour three, a label or a
    // position two, and row 14 six. In 15=|120 the empty field does not count, so only one number
    // is there.
    const std::pair<int, const char*> cases[] = {
        {4, "4="},       {5, "5=Arial|0|0"}, {7, "7=Arial"},
        {6, "6=1|2"},    {8, "8="},          {9, "9=58"},
        {10, "10=95"},   {12, "12"},         {14, "14=95|17|135|17|175"},
        {15, "15=|120"}, {16, "16=150"},
    };
    for (const auto& [number, line] : cases) {
        SCOPED_TRACE(line);
        SkinLayout layout = builtInSkin();
        // Row 1 of the file is intact and would set the name to Test skin, so this marker shows
        // that a failed read leaves the caller's layout alone.
        layout.name = "untouched";
        EXPECT_FALSE(readWithLine(number, line, layout));
        EXPECT_EQ(layout.name, "untouched");
    }
}

TEST(SkinLayout, NumbersReadLikeDecimalIntegers) {
    // Leading blanks and one sign are taken, then digits up to the first other character, so 0x1F
    // stops after its 0. Text without a leading number gives 0, and values beyond int stop at
    // INT_MAX or INT_MIN.
    const std::pair<const char*, int> cases[] = {
        {"42", 42},
        {"  42", 42},
        {"\t-7", -7},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"- 3", 0},
        {"", 0},
        {"0x1F", 0},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(parseSkinNumber(text), number) << text;
}

class LoadSkin : public ::testing::Test {
protected:
    ScratchDirectory directory;
    FakeProfileStore store;
    SkinLayout layout;
};

TEST_F(LoadSkin, BuiltInSkinForIndexMinusOneAndForMissingFiles) {
    EXPECT_TRUE(loadSkinLayout(builtInSkinIndex, store, layout));
    EXPECT_EQ(layout, builtInSkin());

    // Spoils the layout first, so that the comparison below proves the failed load filled it
    // again.
    layout.name = "changed";
    EXPECT_FALSE(loadSkinLayout(0, store, layout));
    EXPECT_EQ(layout, builtInSkin());
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(LoadSkin, FifteenLinesGiveTheBuiltInSkinAndWriteNothing) {
    auto lines = completeSkinLines();
    // One row below the required sixteen.
    lines.pop_back();
    directory.write("skin4.qbs", join(lines));
    EXPECT_FALSE(loadSkinLayout(4, store, layout));
    EXPECT_EQ(layout, builtInSkin());
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(LoadSkin, AnIncompleteLineGivesTheBuiltInSkin) {
    auto lines = completeSkinLines();
    // Index 13 is row 14, here with two of its six numbers; the file has all its rows, so this one
    // alone makes the load fail.
    lines[13] = "14=95|17";
    directory.write("skin1.qbs", join(lines));
    EXPECT_FALSE(loadSkinLayout(1, store, layout));
    EXPECT_EQ(layout, builtInSkin());
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(LoadSkin, TwentyLinesLoadAndSaveTheIndex) {
    auto lines = completeSkinLines();
    // Rows beyond the sixteenth are accepted and have no effect on the layout.
    for (int extra = 17; extra <= 20; ++extra)
        lines.push_back(std::to_string(extra) + "=ignored");
    directory.write("skin12.qbs", join(lines));
    EXPECT_TRUE(loadSkinLayout(12, store, layout));
    EXPECT_EQ(layout.name, "Test skin");
    EXPECT_EQ(store.writes, (std::vector<std::pair<std::string, int>>{{"Skin", 12}}));
}

TEST_F(LoadSkin, AMissingBitmapIsAcceptedAtTheFallbackSize) {
    directory.write("skin0.qbs", join(completeSkinLines())); // corner.bmp does not exist
    EXPECT_TRUE(loadSkinLayout(0, store, layout));
    EXPECT_EQ(layout.cornerBitmap, "corner.bmp");
    EXPECT_EQ(popupSizeForBitmap(false, 0, 0), (PopupSize{150, 40}));
    EXPECT_EQ(store.values["Skin"], 0);
}

TEST(PopupSize, ABitmapSetsEachPositiveDimension) {
    EXPECT_EQ(popupSizeForBitmap(true, 192, 50), (PopupSize{192, 50}));
    EXPECT_EQ(popupSizeForBitmap(true, 0, 50), (PopupSize{150, 50}));
    // Each dimension is judged by itself: the width 192 is kept while the height -3 gives way to
    // 40.
    EXPECT_EQ(popupSizeForBitmap(true, 192, -3), (PopupSize{192, 40}));
    EXPECT_EQ(popupSizeForBitmap(false, 192, 50), (PopupSize{150, 40}));
}
