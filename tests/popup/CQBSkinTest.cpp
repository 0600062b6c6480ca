/*
 * Checks how CQBSkin opens a numbered skin file and splits each line it reads into values. The
 * tests write small files, call Open and then ReadLine, and compare the value pointers left in the
 * reader. The first piece of a line is a label and is not among the values. Those pointers
 * describe the latest successful read, so they must be checked before the next one.
 */
#include "CQBSkin.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The six value pointers as texts; nullopt for an absent value.
std::vector<std::optional<std::string>> values(const CQBSkin& reader) {
    // Copying into strings makes the comparison go by text instead of by address, and keeps an
    // absent value apart from an empty one.
    std::vector<std::optional<std::string>> result;
    for (const char* value : reader.m_pszValue)
        result.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    return result;
}

std::vector<std::optional<std::string>> expect(std::vector<std::optional<std::string>> given) {
    // Pads a short list with nullopt, so a case names just the values it expects and the remaining
    // slots are still checked to be absent.
    given.resize(CQBSkin::valueCount);
    return given;
}

struct SplitCase {
    const char* line;
    std::vector<std::optional<std::string>> values;
};

} // namespace

TEST(CQBSkin, SplitsALineIntoUpToSixValues) {
    const SplitCase cases[] = {
        {"9=58|2|V(in):\n", {"58", "2", "V(in):"}},
        {"14=95|17|135|17|175|17\r\n", {"95", "17", "135", "17", "175", "17"}},
        {"c=8||9\n", {"8", "9"}},            // two separators count as one
        {"=58|2|V(in):\n", {"2", "V(in):"}}, // the first value becomes the label
        {"x=1|2|3|4|5|6|7|8\n", {"1", "2", "3", "4", "5", "6"}},
        {"x=1=2|=3\n", {"1", "2", "3"}},                    // "=" separates values too
        {" name = Night Blue |x\n", {" Night Blue ", "x"}}, // blanks are kept
        {"only a label\n", {}},
        {"\n", {}},
        {"last=line without end", {"line without end"}},
        {"7=a\rb\n", {"a", "b"}}, // a lone CR separates as well
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new directory and reader for each case keep values from the previous line out of the
        // result.
        ScratchDirectory directory;
        directory.write("skin0.qbs", c.line);
        CQBSkin reader;
        ASSERT_TRUE(reader.Open(0));
        ASSERT_TRUE(reader.ReadLine());
        EXPECT_EQ(values(reader), expect(c.values));
    }
}

TEST(CQBSkin, ALineLongerThan253CharactersContinuesAsTheNextLine) {
    ScratchDirectory directory;
    // One read takes at most 254 characters, line end included. With 253 characters the line end
    // still fits; with 254 it is left over and becomes a read of its own. The third line is cut
    // after c= and 252 of its 260 z, so the next read starts with the other 8, which are taken as
    // the label before tail.
    std::string fits = "a=" + std::string(251, 'x'); // 253 characters
    std::string cut = "b=" + std::string(252, 'y');  // 254 characters
    std::string longer = "c=" + std::string(260, 'z') + "|tail";
    directory.write("skin0.qbs", fits + "\n" + cut + "\n" + longer + "\nlast=1\n");

    CQBSkin reader;
    ASSERT_TRUE(reader.Open(0));
    ASSERT_TRUE(reader.ReadLine());
    EXPECT_EQ(values(reader), expect({std::string(251, 'x')}));

    ASSERT_TRUE(reader.ReadLine()); // all 254 characters, without the line end
    EXPECT_EQ(values(reader), expect({std::string(252, 'y')}));
    ASSERT_TRUE(reader.ReadLine()); // the line end alone
    // A line end alone still counts as a successful read, and it clears the values of the line
    // before.
    EXPECT_EQ(values(reader), expect({}));

    ASSERT_TRUE(reader.ReadLine());
    EXPECT_EQ(values(reader), expect({std::string(252, 'z')}));
    ASSERT_TRUE(reader.ReadLine()); // the remainder: its first piece is taken as a label
    EXPECT_EQ(values(reader), expect({"tail"}));

    ASSERT_TRUE(reader.ReadLine());
    EXPECT_EQ(values(reader), expect({"1"}));
    // The last byte of the buffer still holds the terminator after the longest reads.
    EXPECT_EQ(reader.m_szLine[CQBSkin::lineBufferSize - 1], '\0');
}

TEST(CQBSkin, EndOfFileAndMissingFileReadNothingAndKeepTheValues) {
    ScratchDirectory directory;
    CQBSkin closed;
    EXPECT_FALSE(closed.ReadLine());
    // Open fails because skin3.qbs is not written until later, and a failed Open leaves the reader
    // unable to read.
    EXPECT_FALSE(closed.Open(3));
    EXPECT_FALSE(closed.ReadLine());
    EXPECT_EQ(values(closed), expect({}));

    directory.write("skin3.qbs", "n=Only line\n");
    CQBSkin reader;
    ASSERT_TRUE(reader.Open(3));
    ASSERT_TRUE(reader.ReadLine());
    EXPECT_FALSE(reader.ReadLine());
    // The failed read at the end of the file leaves the values of the last line in place.
    EXPECT_EQ(values(reader), expect({"Only line"}));
}

TEST(CQBSkin, OpensSkinFilesByDecimalNumber) {
    ScratchDirectory directory;
    directory.write("skin12.qbs", "n=twelve\n");
    directory.write("skin-1.qbs", "n=minus one\n");
    CQBSkin reader;
    // skin12.qbs must not be found for number 1, so the whole number has to match.
    EXPECT_FALSE(reader.Open(1));
    ASSERT_TRUE(reader.Open(12));
    ASSERT_TRUE(reader.ReadLine());
    EXPECT_STREQ(reader.m_pszValue[0], "twelve");
    // The same reader can be opened again, and reading then starts in the new file.
    ASSERT_TRUE(reader.Open(-1));
    ASSERT_TRUE(reader.ReadLine());
    EXPECT_STREQ(reader.m_pszValue[0], "minus one");
}
