/*
 * Drives the option editor of a running program from outside. The tests pick an entry in the
 * option list, press Send, and judge the result by the texts in the dialog and by the reports
 * logged on the wire. Choosing an entry makes the program send a read request starting A4 A1, and
 * an accepted value goes out as a write starting A4 A0. The fixture starts the program anew for
 * each test and keeps its dialog handle.
 */
#include "DemoProgram.h"

#include "ParamTable.h"
#include "ParamValue.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace windriver;

namespace {
class OptionEditing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(demo.start());
        ASSERT_NE(demo.waitForMainWindow(), nullptr);
        // The caption shows a version and mode once a status report has been decoded, so the tests
        // begin with the supply already answering.
        ASSERT_TRUE(demo.waitForCaption("Zephra ver: 2.1 mode: 03"));
        dialog = demo.dialog;
    }

    // Chooses the option and waits for the supply's reply to fill the field.
    void chooseAndWaitForValue(const std::string& name) {
        const int position = optionPosition(dialog, name);
        // Position 0 is the "Select a message ..." entry, which stands for no option, so a real
        // one must lie above it.
        ASSERT_GT(position, 0) << name;
        chooseComboEntry(dialog, IDC_OPTION_LIST, position);
        ASSERT_TRUE(waitUntil([&] { return itemEnabled(dialog, IDC_OPTION_VALUE); }, 3000)) << name;
    }

    // The match covers the whole report: whatever follows the listed bytes must be zero, so a
    // write with a longer value does not pass for a shorter one.
    bool waitForWrite(std::initializer_list<unsigned char> report) {
        return waitUntil(
            [&] {
                for (const WireRecord& r : demo.wire())
                    if (r.toDevice && r.is(report))
                        return true;
                return false;
            },
            3000);
    }

    void setAutoRefresh(bool on) { setCheckByClick(dialog, IDC_AUTO_REFRESH, on); }

    // The text is set synchronously but the click is posted, because a refused value opens a
    // message box and a sent click would not return until that box was closed.
    void send(const std::string& text) {
        setItemText(dialog, IDC_OPTION_VALUE, text);
        clickButton(dialog, IDC_SEND);
    }

    DemoProgram demo;
    HWND dialog = nullptr;
};
} // namespace

TEST_F(OptionEditing, ChoosingOffDelayMode3ReadsItAndSendWritesTheTypedTime) {
    chooseAndWaitForValue("Off-delay MODE 3");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_UNIT), "[hh:mm:ss]");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_DESCRIPTION),
              "Rails OFF timer value in MODE 3 (max. 17:59:59 or Never)");
    const std::vector<WireRecord> log = demo.wire();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const WireRecord& r) {
                                return r.toDevice && r.is({0xA4, 0xA1, 0x2C, 0x02});
                            }),
              1);
    const WireRecord reply = demo.lastSent(0x31);
    ASSERT_EQ(reply.bytes.size(), 24u);
    EXPECT_EQ(reply.bytes[2], 0x2C);
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE),
              formatParamValue(paramTable[36], reply.bytes[4], reply.bytes[5]));

    send("00:30:00");
    // The time travels in seconds, high byte first: 00:30:00 is 1800, or 0x0708.
    ASSERT_TRUE(waitForWrite({0xA4, 0xA0, 0x2C, 0x02, 0x07, 0x08}));

    // Nothing follows the write: no read-back, the field keeps the text.
    const int reads = demo.written({0xA4, 0xA1});
    // Long enough for about three periods of the window's 200 ms timer, so a late read-back would
    // show up.
    Sleep(600);
    EXPECT_EQ(demo.written({0xA4, 0xA1}), reads);
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE), "00:30:00");
    EXPECT_TRUE(itemEnabled(dialog, IDC_OPTION_VALUE));

    // Choosing another entry and this one again reads the stored value back.
    chooseAndWaitForValue("Hard-off MODE 3");
    chooseAndWaitForValue("Off-delay MODE 3");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE), "00:30:00");
}

TEST_F(OptionEditing, SignedValueIsWrittenAsItsTwosComplementByte) {
    chooseAndWaitForValue("Maximum temperature");
    // The literal is split because a hex escape takes in every hex digit after it, and C is one.
    EXPECT_EQ(itemText(dialog, IDC_OPTION_UNIT), "[\xB0"
                                                 "C]");
    send("-5");
    // -5 becomes 256 - 5 = 251, or 0xFB.
    EXPECT_TRUE(waitForWrite({0xA4, 0xA0, 0x1C, 0x01, 0xFB}));
}

TEST_F(OptionEditing, RefusedValueShowsTheMessageAndSendsNothing) {
    chooseAndWaitForValue("Maximum temperature");
    const int writes = demo.written({0xA4, 0xA0});
    send("abc");
    HWND box = findMessageBox(demo.processId(), "Invalid or too big value!", 5000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(demo.written({0xA4, 0xA0}), writes);
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE), "abc"); // kept for correction
    pressOk(box);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(box); }, 3000));
    EXPECT_EQ(demo.written({0xA4, 0xA0}), writes);
}

TEST_F(OptionEditing, FirstEntryClearsTheEditorAndSendDoesNothing) {
    chooseAndWaitForValue("Minimum temperature");
    const size_t records = demo.wire().size();
    // The last check compares the size of the whole log, so periodic traffic must not add records
    // meanwhile.
    setAutoRefresh(false);
    chooseComboEntry(dialog, IDC_OPTION_LIST, 0);
    EXPECT_EQ(comboText(dialog, IDC_OPTION_LIST, 0), "Select a message ...");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_DESCRIPTION), "");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_UNIT), "[---]");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE), "");
    EXPECT_FALSE(itemEnabled(dialog, IDC_OPTION_VALUE));

    send("12");
    Sleep(600);
    EXPECT_FALSE(hasMessageBox(demo.processId(), "Invalid or too big value!"));
    EXPECT_EQ(demo.wire().size(), records); // nothing was sent at all
}

TEST_F(OptionEditing, ResetIsWrittenWhateverTheFieldHolds) {
    const int position = optionPosition(dialog, "Reset to factory defaults");
    ASSERT_EQ(position, comboCount(dialog, IDC_OPTION_LIST) - 1);
    chooseComboEntry(dialog, IDC_OPTION_LIST, position);
    clickButtonAndWait(dialog, IDC_SEND); // before the reply: the field is empty
    EXPECT_TRUE(waitForWrite({0xA4, 0xA1, 0xFF, 0x01}));
    EXPECT_TRUE(waitForWrite({0xA4, 0xA0, 0xFF, 0x01, 0xFF}));
    EXPECT_EQ(itemText(dialog, IDC_OPTION_UNIT), "");
}
