/*
 * Feeds hand-built messages to decodeReport and checks what reaches the window. Byte 0 picks the
 * kind: 0x21 fills the status fields, 0x31 shows one parameter, 0x32 shows the history and 0xFF
 * with 1 in byte 1 reports a disconnect. Most checks compare the window's event log, so the order
 * of calls counts as well as their texts. The scale set chosen by a status report outlives the
 * report and the window, so the tests share it and depend on the FirstScales fixture to start from
 * the first set.
 */
#include "FirstScales.h"
#include "RecordingWindow.h"
#include "ReportDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {
// A 24-byte message of the given kind with the given bytes from byte 1 on.
std::unique_ptr<HArray> message(unsigned char kind,
                                std::initializer_list<std::pair<int, unsigned char>> bytes,
                                int length = 24) {
    auto m = std::make_unique<HArray>(length);
    // A zero-length message has no byte 0 to hold the kind.
    if (length > 0)
        m->data[0] = kind;
    // Pairs beyond the end are dropped, so a short message can be built from the same list as a
    // whole one: with length 23, the pair for byte 23 is not written.
    for (const auto& [position, value] : bytes) {
        if (position < length)
            m->data[position] = value;
    }
    return m;
}

// Raw values are chosen so that their texts are easy to tell apart. On the first scale set 100
// becomes 11.23 (factor 0.1123), and 30 becomes 1.125, shown as 1.13. Byte 12, 0xFB, is -5 as a
// signed byte, and version 0x13 reads as 1.3, one digit from each half of the byte.
std::unique_ptr<HArray> status(unsigned char version, unsigned char vin = 100,
                               unsigned char rail5V = 30) {
    return message(0x21, {{2, vin},
                          {3, 107},
                          {4, 176},
                          {5, rail5V},
                          {6, 157},
                          {7, 0xA5},
                          {8, 0x01},
                          {9, 0x80},
                          {10, 0x0C},
                          {11, 0xFF},
                          {12, 0xFB},
                          {14, 0x3C},
                          {15, 0x00},
                          {17, 3},
                          {23, version}});
}

// The parameter index sits in byte 2 and its value in bytes 4 and 5. Byte 3 is left unset.
std::unique_ptr<HArray> reply(unsigned char index, unsigned char b1, unsigned char b2 = 0) {
    return message(0x31, {{2, index}, {4, b1}, {5, b2}});
}

using ReportDecoderTest = FirstScales;
} // namespace

TEST_F(ReportDecoderTest, StatusReportFillsEveryFieldThenPushesThenSetsTheCaption) {
    RecordingWindow window;
    decodeReport(*status(0x13), window);

    // The sequence is part of the check: 1012 comes between 1005 and 1006, and 1009 before 1008.
    // The push follows the last field, and the caption comes after it.
    const std::vector<std::string> expected = {
        "field 1000 11.23",
        "field 1001 12.02",
        "field 1002 3.31",
        "field 1003 1.13",
        "field 1004 12.03",
        "field 1005 -5",
        "field 1012 12",
        "field 1006 10100101",
        "field 1007 00000001",
        "field 1009 10000000",
        "field 1008 11111111",
        "field 1010 00111100",
        "field 1011 00000000",
        "push",
        "caption Zephra ver: 1.3 mode: 03",
    };
    EXPECT_EQ(window.events, expected);
    EXPECT_FALSE(firmware2ScalesInUse());
}

TEST_F(ReportDecoderTest, SmallVoltagesAndSignedBytes) {
    RecordingWindow window;
    // A raw 10 on the 5 V rail gives 10 * 0.0375 = 0.375, shown as 0.38.
    const auto report = status(0x13, 100, 10);
    report->data[12] = 0x07;
    decodeReport(*report, window);
    EXPECT_EQ(window.fields[fieldVoltage5V], "0.38");
    EXPECT_EQ(window.fields[fieldTemperature], "07");
    EXPECT_EQ(window.fields[fieldState], "12");
}

TEST_F(ReportDecoderTest, FirmwareTwoSwitchesScalesForThisReportAndEveryLaterReply) {
    RecordingWindow window;
    decodeReport(*reply(4, 100), window); // before any status report: first set
    EXPECT_EQ(window.valueText, "11.23");

    decodeReport(*status(0x20), window);
    EXPECT_EQ(window.fields[fieldInputVoltage], "15.52");
    EXPECT_EQ(window.caption, "Zephra ver: 2.0 mode: 03");

    // With a raw byte of 100 the text shows the factor directly, so 15.52 means 0.1552 and 3.89
    // means 0.0389. Index 3 is not a voltage here and shows the plain number.
    const struct {
        unsigned char index;
        const char* text;
    } replies[] = {{0, "15.52"}, {1, "15.52"}, {4, "15.52"}, {5, "15.52"},
                   {6, "15.52"}, {8, "11.65"}, {9, "11.65"}, {10, "3.89"},
                   {11, "3.89"}, {12, "1.95"}, {13, "1.95"}, {3, "100"}};
    for (const auto& r : replies) {
        decodeReport(*reply(r.index, 100), window);
        EXPECT_EQ(window.valueText, r.text) << "index " << int(r.index);
    }

    decodeReport(*status(0x13), window); // an older firmware later does not switch back
    EXPECT_EQ(window.fields[fieldInputVoltage], "15.52");
}

TEST_F(ReportDecoderTest, ReplySelectsItsRowAndShowsAnEditableValue) {
    RecordingWindow window;
    window.selected = window.positionOf(26); // the user had picked another row
    // The index in a reply is not the row number: 0x2C (44) selects row 36 and 0x1C (28) selects
    // row 26. The two value bytes are read high byte first, so 0x0E10 is 3600 seconds, shown as
    // 01:00:00.
    decodeReport(*reply(0x2C, 0x0E, 0x10), window);

    const int offDelay3 = window.positionOf(36);
    // positionOf gives -1 for a missing row, and position 0 is the first item, so either would
    // make the expected selection below meaningless.
    ASSERT_GT(offDelay3, 0);
    const std::vector<std::string> expected = {"select " + std::to_string(offDelay3),
                                               "value 01:00:00", "enable"};
    EXPECT_EQ(window.events, expected);

    decodeReport(*reply(0x1C, 0xFB), window);
    EXPECT_EQ(window.selected, window.positionOf(26));
    EXPECT_EQ(window.valueText, "-5");

    // Index 0xFF goes to the last entry and shows a dash, whatever the value bytes hold.
    decodeReport(*reply(0xFF, 0x12, 0x34), window);
    EXPECT_EQ(window.selected, window.optionCount() - 1);
    EXPECT_EQ(window.valueText, "-");
}

TEST_F(ReportDecoderTest, RepliesForRowsNotInTheListChangeNothing) {
    RecordingWindow window;
    // An empty log proves that the selection, the value text and the enabled state were all left
    // alone.
    for (unsigned char index : {2, 7, 17, 27, 32, 34, 63, 254})
        decodeReport(*reply(index, 0x10), window);
    EXPECT_TRUE(window.events.empty());
}

TEST_F(ReportDecoderTest, ReplySkipsTheFirstEntryAndItemDataOutsideTheTable) {
    RecordingWindow window;
    // Index 0 would match the entry at position 0 if that were compared. The entries 99, -7 and 47
    // have to be passed over without a lookup, so that the search still reaches row 4 at position
    // 4.
    window.items = {0, 99, -7, 47, 4}; // the first entry is never compared
    decodeReport(*reply(0, 100), window);
    EXPECT_TRUE(window.events.empty());
    decodeReport(*reply(4, 100), window);
    EXPECT_EQ(window.selected, 4);
}

TEST_F(ReportDecoderTest, HistoryMarksTheEntryAtItsPosition) {
    RecordingWindow window;
    // The position counts bytes of the message, not entries. The entries fill bytes 2 to 23 with 1
    // to 22, so position 5 marks the byte holding 04, the fourth entry.
    const auto report = message(0x32, {{1, 5}});
    for (int i = 2; i < 24; ++i)
        report->data[i] = static_cast<unsigned char>(i - 1);
    decodeReport(*report, window);
    const std::string text = "[05] 01 02 03 (04) 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 "
                             "14 15 16 ";
    const std::vector<std::string> expected = {"field 1019 " + text, "push"};
    EXPECT_EQ(window.events, expected);

    // Byte 23 is the last entry, so this is the highest position that can be marked.
    report->data[1] = 23;
    report->data[23] = 0xAB;
    decodeReport(*report, window);
    // Both compared pieces are eight characters long: the position with the first entry, and the
    // last two entries, each with its trailing blank.
    const std::string& marked = window.fields[fieldStatusHistory];
    EXPECT_EQ(marked.substr(0, 8), "[23] 01 ");
    EXPECT_EQ(marked.substr(marked.size() - 8), "15 (ab) ");
}

TEST_F(ReportDecoderTest, HistoryPositionOutsideTheEntriesMarksNone) {
    // 0 and 1 lie before the first entry at byte 2, while 24 and 255 lie after the last at byte
    // 23. The position is still printed in the brackets.
    for (unsigned char p : {0, 1, 24, 255}) {
        RecordingWindow window;
        decodeReport(*message(0x32, {{1, p}, {2, 0xFE}}), window);
        const std::string& text = window.fields[fieldStatusHistory];
        EXPECT_EQ(text.find('('), std::string::npos) << "p " << int(p);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "[%02d] fe 00 ", p);
        // %02d sets a minimum width, so 255 makes a longer prefix than 0, and the compared length
        // is taken from the prefix itself.
        EXPECT_EQ(text.substr(0, std::string(prefix).size()), prefix);
    }
}

TEST_F(ReportDecoderTest, DisconnectShowsTheMessageThenEndsTheDialog) {
    RecordingWindow window;
    decodeReport(*message(0xFF, {{1, 0x01}}), window);
    const std::vector<std::string> expected = {"message Device disconnected!", "end 0"};
    EXPECT_EQ(window.events, expected);
}

TEST_F(ReportDecoderTest, IgnoredMessagesLeaveNoTrace) {
    RecordingWindow window;
    // A 0xFF message counts as a disconnect with 1 in byte 1. The values 2 and 0 must not close
    // the dialog.
    decodeReport(*message(0xFF, {{1, 0x02}}), window);
    decodeReport(*message(0xFF, {{1, 0x00}}), window);
    for (unsigned char kind : {0x00, 0x20, 0x22, 0x30, 0x33, 0x81, 0xA4, 0xFE})
        decodeReport(*message(kind, {{1, 0x01}, {2, 4}, {23, 0x20}}), window);
    // Short buffers of every kind, a firmware-2 status report among them.
    for (unsigned char kind : {0x21, 0x31, 0x32, 0xFF}) {
        decodeReport(*message(kind, {{1, 0x01}, {2, 4}, {23, 0x20}}, 23), window);
        decodeReport(*message(kind, {}, 1), window);
    }
    decodeReport(HArray(), window);
    EXPECT_TRUE(window.events.empty());
    // The scale set lives outside the window, so the empty log alone would not show that it had
    // been switched.
    EXPECT_FALSE(firmware2ScalesInUse());
}

TEST_F(ReportDecoderTest, LongerBuffersAreDecodedFromTheirFirst24Bytes) {
    RecordingWindow window;
    HArray report(64);
    const auto base = status(0x13);
    // The filler 0x77 would show up as version 7.7 or as other voltages if bytes past the first 24
    // were used.
    for (int i = 0; i < 64; ++i)
        report.data[i] = i < 24 ? base->data[i] : 0x77;
    decodeReport(report, window);
    EXPECT_EQ(window.fields[fieldInputVoltage], "11.23");
    EXPECT_EQ(window.caption, "Zephra ver: 1.3 mode: 03");
}
