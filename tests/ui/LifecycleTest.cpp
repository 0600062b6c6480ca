/*
 * Drives the demo program from start to exit, with the simulated supply absent, found under
 * different product ids, or removed while running. Each test sets the simulation through
 * environment variables before start, then watches windows, message boxes and the wire log from
 * outside the process. Message boxes have to be dismissed before the program goes on, so the order
 * of the waits follows the program's own order.
 */
#include "DemoProgram.h"

#include "ParamTable.h"
#include "resource.h"

#include <gtest/gtest.h>

using namespace windriver;

TEST(Lifecycle, WithoutSupplyTheWindowIdlesAndNothingIsSent) {
    DemoProgram demo(DemoProgram::Environment{{"ZEPHRA_SIM_SUPPLIES", "0"}});
    ASSERT_TRUE(demo.start());
    HWND box = findMessageBox(demo.processId(), "Device not found", 20000);
    ASSERT_NE(box, nullptr);
    // The box comes during initialisation, before the window is shown.
    EXPECT_EQ(findDialog(demo.processId(), "Zephra ver:", 0), nullptr);
    // The box holds up initialisation, so it must be closed before waiting for the main window.
    pressOk(box);
    HWND dialog = demo.waitForMainWindow(5000);
    ASSERT_NE(dialog, nullptr);

    EXPECT_EQ(windowText(dialog), "Zephra ver: --");
    const std::vector<int> rows = optionListRows();
    // Entry 0 is the prompt, so rows[i] sits at position i + 1, and 39 entries leave room for 38
    // rows.
    ASSERT_EQ(comboCount(dialog, IDC_OPTION_LIST), 39);
    EXPECT_EQ(comboSelection(dialog, IDC_OPTION_LIST), 0);
    EXPECT_EQ(comboText(dialog, IDC_OPTION_LIST, 0), "Select a message ...");
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(comboText(dialog, IDC_OPTION_LIST, static_cast<int>(i) + 1),
                  paramTable[rows[i]].name);
    EXPECT_FALSE(itemEnabled(dialog, IDC_OPTION_LIST));
    EXPECT_FALSE(itemEnabled(dialog, IDC_OPTION_VALUE));
    for (int id = IDC_VOLTAGE_IN; id <= IDC_STATE; ++id)
        EXPECT_EQ(itemText(dialog, id), "") << "control " << id;

    // Longer than the one-second refresh period, so a program that polled without a supply would
    // have left a record by now.
    Sleep(1500);
    EXPECT_TRUE(demo.wire().empty());
    EXPECT_EQ(windowText(dialog), "Zephra ver: --");

    postClose(dialog);
    ASSERT_TRUE(demo.program.waitForExit(5000));
    EXPECT_EQ(demo.program.exitCode(), 0u);
}

TEST(Lifecycle, SupplyIsSearchedWithProductId2ThenD001) {
    struct Case {
        const char* productId;
        bool found;
    };
    const Case cases[] = {{"0x0002", true}, {"0xD001", true}, {"0x0003", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productId);
        // Every case gets its own process and wire log; the destructor ends the program before the
        // next case starts.
        DemoProgram demo(DemoProgram::Environment{{"ZEPHRA_SIM_PID", c.productId}});
        ASSERT_TRUE(demo.start());
        if (c.found) {
            ASSERT_NE(demo.waitForMainWindow(), nullptr);
            // The caption is set from a status report, so this shows that the supply has answered
            // and not just been found.
            EXPECT_TRUE(demo.waitForCaption("Zephra ver: 2.1 mode: 03"));
            EXPECT_TRUE(itemEnabled(demo.dialog, IDC_OPTION_LIST));
            EXPECT_FALSE(hasMessageBox(demo.processId(), "Device not found"));
        } else {
            HWND box = findMessageBox(demo.processId(), "Device not found", 20000);
            ASSERT_NE(box, nullptr);
            pressOk(box);
            ASSERT_NE(demo.waitForMainWindow(5000), nullptr);
            EXPECT_TRUE(demo.wire().empty());
        }
    }
}

TEST(Lifecycle, RemovedSupplyIsReportedWithinATickOfTheNextRequestAndEndsTheProgram) {
    constexpr int removeAfterMs = 1500;
    DemoProgram demo(
        DemoProgram::Environment{{"ZEPHRA_SIM_REMOVE_AFTER_MS", std::to_string(removeAfterMs)}});
    ASSERT_TRUE(demo.start());
    // The supply is plugged in when the program first looks for it, right
    // before its first status request.
    ASSERT_TRUE(waitUntil([&] { return !demo.wire().empty(); }, 20000, 5));
    // The clock starts at the first wire record. Starting it after the wait for the window would
    // shorten the measured time and could break the lower limit.
    const ULONGLONG pluggedIn = GetTickCount64();
    ASSERT_NE(demo.waitForMainWindow(), nullptr);

    HWND box = findMessageBox(demo.processId(), "Device disconnected!", 8000);
    ASSERT_NE(box, nullptr);
    const auto elapsed = static_cast<long>(GetTickCount64() - pluggedIn);
    // Removal, then at most one refresh period until the request that fails,
    // then one 200 ms tick; some slack for timers on a busy machine.
    EXPECT_GE(elapsed, removeAfterMs);
    // With the values here the limit is 1500 + 1000 + 200 + 1000 = 3700 ms.
    EXPECT_LE(elapsed, removeAfterMs + 1000 + 200 + 1000);

    // No close is posted to the main window: dismissing the box must be enough to end the program.
    pressOk(box);
    ASSERT_TRUE(demo.program.waitForExit(5000));
    EXPECT_EQ(demo.program.exitCode(), 0u);
}

TEST(Lifecycle, AboutBoxOpensFromTheSystemMenu) {
    DemoProgram demo;
    ASSERT_TRUE(demo.start());
    HWND dialog = demo.waitForMainWindow();
    ASSERT_NE(dialog, nullptr);

    // The system-menu entry itself is checked in the window's own process,
    // since another process cannot read the menu under Wine.
    postSystemCommand(dialog, IDM_ABOUTBOX);
    HWND about = findDialog(demo.processId(), "About Zephra", 5000);
    ASSERT_NE(about, nullptr);
    // The version is joined to the text at compile time, so the macro has to be a string literal.
    EXPECT_TRUE(hasMessageBox(demo.processId(), "Zephra Version " ZEPHRA_PRODUCT_VERSION));
    EXPECT_FALSE(IsWindowEnabled(dialog)); // modal over the main window
    pressOk(about);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(about); }, 3000));
    // A modal dialog enables its owner before it is destroyed, so no second wait is needed.
    EXPECT_TRUE(IsWindowEnabled(dialog));
    EXPECT_TRUE(demo.program.running());
}
