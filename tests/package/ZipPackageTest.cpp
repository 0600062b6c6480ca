// The zip's programs, unpacked into a folder of their own and started from
// there as a user would: the shipped builds, with their version resources.
#include "PackageProbe.h"
#include "TrayMonitor.h"

#include <gtest/gtest.h>

namespace {

std::string unpackedFolder() {
    return environmentText("ZEPHRA_PACKAGE_UNZIPPED");
}

} // namespace

TEST(ZipPackage, ProgramsCarryTheirVersions) {
    const std::string folder = unpackedFolder();
    ASSERT_FALSE(folder.empty()) << "ZEPHRA_PACKAGE_UNZIPPED names the unpacked zip";
    EXPECT_EQ(fileVersion(joinPath(folder, "Zephra.exe")), ZEPHRA_PRODUCT_VERSION);
    EXPECT_EQ(fileVersion(joinPath(folder, "ZephraTray.exe")), "1.0.0.2");
    EXPECT_EQ(fileVersion(joinPath(folder, "ZephraLib.dll")), ZEPHRA_PRODUCT_VERSION);
}

// On the platform's HID there is no supply under Wine: the shipped programmer
// says so, where the demo build would find its simulated one.
TEST(ZipPackage, ProgrammerStartsAndReportsThatNoSupplyIsAttached) {
    const std::string folder = unpackedFolder();
    Program programmer = Program::start(quoted(joinPath(folder, "Zephra.exe")), folder);
    ASSERT_NE(programmer.id(), 0u);
    HWND box = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (box = findWindowShowing(programmer.id(), "#32770", "Device not found")) !=
                   nullptr;
        },
        15000));
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    HWND main = programmer.waitForWindow("#32770", "Zephra ver: --", 10000);
    ASSERT_NE(main, nullptr);
    ::PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(programmer.waitForEnd(10000), 0u);
}

// ZephraLib.dll is bound at load time: the monitor starts only with it beside.
// The "Skin" setting is written only after skin0.qbs has loaded completely.
TEST(ZipPackage, TrayMonitorStartsInItsFolderWithItsLibraryAndSkins) {
    const std::string folder = unpackedFolder();
    clearTraySetting("Skin");
    TrayMonitor monitor = TrayMonitor::startIn(folder);
    ASSERT_TRUE(monitor.waitUntilUp(15000));
    EXPECT_EQ(traySetting("Skin"), 0u);
    std::optional<SIZE> corner =
        bitmapSize(joinPath(folder, cornerBitmapOf(joinPath(folder, "skin0.qbs"))));
    std::optional<SIZE> popup = monitor.popupSize();
    ASSERT_TRUE(corner && popup);
    EXPECT_EQ(popup->cx, corner->cx);
    EXPECT_EQ(popup->cy, corner->cy);
    EXPECT_EQ(monitor.exitFromMenu(10000), 0u);
}
