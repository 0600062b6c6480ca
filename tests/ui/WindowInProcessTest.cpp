// The main window in this test's own process on the simulated bus, where the
// test decides when the window handles its messages: the timer ticks come
// when the test sends them, so what a single tick does can be seen exactly.
#include "ZephraDlg.h"

#include "ParamTable.h"
#include "ParamValue.h"
#include "SimBus.h"
#include "WindowDriver.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace windriver;

namespace {
constexpr WPARAM drainTimer = 1; // the window's 200 ms timer

int optionPosition(HWND dialog, const std::string& name) {
    return comboFind(dialog, IDC_OPTION_LIST, name);
}

class ProgrammerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        bus().reset();
        restoreFirstScales();
    }

    void TearDown() override {
        window.reset();
        bus().reset();
    }

    static SimBus& bus() { return SimBus::instance(); }

    HWND open(const SimSupplyConfig& config = {}) {
        supply = bus().addSupply(config);
        window = std::make_unique<CZephraDlg>();
        EXPECT_TRUE(window->Create(IDD_ZEPHRA_DIALOG));
        return window->GetSafeHwnd();
    }

    // Waits, handling no message of the window, until the supply has sent
    // `count` reports and the reader has handed every one to the link.
    void waitForDelivery(size_t count) {
        ASSERT_TRUE(waitUntil(
            [&] {
                size_t sent = 0;
                for (const SimWireRecord& r : bus().wireLog())
                    sent += r.toDevice ? 0 : 1;
                return sent >= count && bus().readerWaiting(supply);
            },
            3000));
    }

    bool written(std::initializer_list<unsigned char> report) const {
        for (const SimWireRecord& r : bus().wireLog()) {
            if (!r.toDevice || r.bytes.size() < report.size())
                continue;
            if (std::equal(report.begin(), report.end(), r.bytes.begin()) &&
                std::all_of(r.bytes.begin() + static_cast<long>(report.size()), r.bytes.end(),
                            [](uint8_t b) { return b == 0; }))
                return true;
        }
        return false;
    }

    // The supply's newest parameter reply.
    std::vector<uint8_t> lastReply() const {
        std::vector<uint8_t> reply;
        for (const SimWireRecord& r : bus().wireLog())
            if (!r.toDevice && !r.bytes.empty() && r.bytes[0] == 0x31)
                reply = r.bytes;
        return reply;
    }

    std::unique_ptr<CZephraDlg> window;
    int supply = 0;
};
} // namespace

TEST_F(ProgrammerWindow, ReportsQueuedBetweenTwoTicksAreAllDecodedInOneTickInArrivalOrder) {
    HWND dialog = open(); // the status request goes out
    const int offDelay = optionPosition(dialog, "Off-delay MODE 3");
    const int maximum = optionPosition(dialog, "Maximum temperature");
    chooseComboEntry(dialog, IDC_OPTION_LIST, offDelay);
    chooseComboEntry(dialog, IDC_OPTION_LIST, maximum);
    waitForDelivery(3); // status report, then the two replies, all queued
    ASSERT_EQ(windowText(dialog), "Zephra ver: --");
    const std::vector<uint8_t> maximumReply = lastReply();
    ASSERT_EQ(maximumReply.size(), 24u);
    ASSERT_EQ(maximumReply[2], 0x1C);

    SendMessageA(dialog, WM_TIMER, drainTimer, 0);

    EXPECT_EQ(windowText(dialog), "Zephra ver: 2.1 mode: 03");
    EXPECT_NE(itemText(dialog, IDC_VOLTAGE_IN), "");
    // The later reply was decoded last: its entry is selected and its value shown.
    EXPECT_EQ(comboSelection(dialog, IDC_OPTION_LIST), maximum);
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE),
              formatParamValue(paramTable[26], maximumReply[4], maximumReply[5]));
    EXPECT_TRUE(itemEnabled(dialog, IDC_OPTION_VALUE));
}

TEST_F(ProgrammerWindow, ChoosingShowsTheTextsAndDisablesTheFieldUntilTheReply) {
    HWND dialog = open();
    chooseComboEntry(dialog, IDC_OPTION_LIST, optionPosition(dialog, "Off-delay MODE 3"));
    EXPECT_EQ(itemText(dialog, IDC_OPTION_UNIT), "[hh:mm:ss]");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_DESCRIPTION),
              "Rails OFF timer value in MODE 3 (max. 17:59:59 or Never)");
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE), "");
    EXPECT_FALSE(itemEnabled(dialog, IDC_OPTION_VALUE));
    EXPECT_TRUE(written({0xA4, 0xA1, 0x2C, 0x02}));

    waitForDelivery(2);
    SendMessageA(dialog, WM_TIMER, drainTimer, 0);
    EXPECT_TRUE(itemEnabled(dialog, IDC_OPTION_VALUE));
    EXPECT_NE(itemText(dialog, IDC_OPTION_VALUE), "");

    // The reset goes out from the empty, disabled field.
    chooseComboEntry(dialog, IDC_OPTION_LIST, optionPosition(dialog, "Reset to factory defaults"));
    EXPECT_FALSE(itemEnabled(dialog, IDC_OPTION_VALUE));
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE), "");
    clickButtonAndWait(dialog, IDC_SEND);
    EXPECT_TRUE(written({0xA4, 0xA0, 0xFF, 0x01, 0xFF}));
}

TEST_F(ProgrammerWindow, WindowIs204PixelsShorterThanItsLayoutAndHidesTheLowerBand) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);

    HWND dialog = open();
    RECT layout{0, 0, 345, 281};
    MapDialogRect(dialog, &layout);
    RECT frame = layout;
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
    RECT shown{};
    GetWindowRect(dialog, &shown);
    EXPECT_EQ(shown.right - shown.left, frame.right - frame.left);
    EXPECT_EQ(shown.bottom - shown.top, frame.bottom - frame.top - 204);

    RECT client{};
    GetClientRect(dialog, &client);
    const int hidden[] = {
        IDC_STATE,       IDC_VOLTAGE_FLAGS, IDC_STATUS_FLAGS_1, IDC_STATUS_FLAGS_2, IDC_TIMER_FLAGS,
        IDC_INPUT_FLAGS, IDC_OUTPUT_FLAGS,  IDC_AUTO_REFRESH,   IDC_STATUS_HISTORY, IDC_IO_BUFFER};
    for (int id : hidden)
        EXPECT_GE(itemRectInClient(dialog, id).top, client.bottom) << "control " << id;
    const int shownControls[] = {IDC_VOLTAGE_IN,  IDC_IGNITION,          IDC_VOLTAGE_3V,
                                 IDC_VOLTAGE_5V,  IDC_VOLTAGE_12V,       IDC_TEMPERATURE,
                                 IDC_OPTION_LIST, IDC_OPTION_VALUE,      IDC_OPTION_UNIT,
                                 IDC_SEND,        IDC_OPTION_DESCRIPTION};
    for (int id : shownControls)
        EXPECT_LE(itemRectInClient(dialog, id).bottom, client.bottom) << "control " << id;
}

TEST_F(ProgrammerWindow, SystemMenuEndsWithASeparatorAndTheAboutEntry) {
    HWND dialog = open();
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(count - 1), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&About Zephra...");
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR, 0u);
}

TEST_F(ProgrammerWindow, ClosingTheWindowClosesTheDeviceAndEndsItsReaderThread) {
    const int before = threadsOfThisProcess();
    open();
    EXPECT_GT(threadsOfThisProcess(), before);
    EXPECT_GT(bus().openFiles(), 0u);

    window->DestroyWindow();
    EXPECT_EQ(bus().openFiles(), 0u);
    EXPECT_TRUE(waitUntil([&] { return threadsOfThisProcess() == before; }, 3000));
}

TEST_F(ProgrammerWindow, TicksWithNothingNewLeaveAFieldAndItsSelectionAlone) {
    HWND dialog = open();
    waitForDelivery(1);
    SendMessageA(dialog, WM_TIMER, drainTimer, 0);
    HWND inputVoltage = GetDlgItem(dialog, IDC_VOLTAGE_IN);
    const std::string shown = itemText(dialog, IDC_VOLTAGE_IN);
    ASSERT_GE(shown.size(), 4u); // "13.04"

    // The user selects part of the reading to copy it; two ticks pass with
    // no report in between.
    SendMessageA(inputVoltage, EM_SETSEL, 1, 4);
    for (int tick = 0; tick < 2; ++tick)
        SendMessageA(dialog, WM_TIMER, drainTimer, 0);
    DWORD start = 0, end = 0;
    SendMessageA(inputVoltage, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(itemText(dialog, IDC_VOLTAGE_IN), shown);

    // A value that does change shows at the first tick after its report:
    // moving the input-voltage threshold flips bit 0 of the voltage flags.
    const std::string flags = itemText(dialog, IDC_VOLTAGE_FLAGS);
    ASSERT_EQ(flags.size(), 8u);
    const bool aboveThreshold = flags[7] == '1';
    bus().setParameter(supply, 4, 1, aboveThreshold ? 255 : 0);
    SendMessageA(dialog, WM_TIMER, 2, 0); // the 1000 ms timer: a status request
    waitForDelivery(2);
    SendMessageA(dialog, WM_TIMER, drainTimer, 0);
    std::string expected = flags;
    expected[7] = aboveThreshold ? '0' : '1';
    EXPECT_EQ(itemText(dialog, IDC_VOLTAGE_FLAGS), expected);
}
