#include "WindowDriver.h"

#include <gtest/gtest.h>

using namespace windriver;

// The shipped program runs on the platform's HID, where Wine has no supply.
TEST(ShippedProgram, StartsAndReportsDeviceNotFound) {
    Program program;
    ASSERT_TRUE(program.start(besideThisProgram(ZEPHRA_SHIPPED_RELATIVE_PATH), {}));
    HWND box = findMessageBox(program.processId(), "Device not found", 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(windowText(box), "Zephra");
    pressOk(box);
    HWND dialog = findDialog(program.processId(), "Zephra ver:", 5000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(windowText(dialog), "Zephra ver: --");
    postClose(dialog);
    ASSERT_TRUE(program.waitForExit(5000));
    EXPECT_EQ(program.exitCode(), 0u);
}
