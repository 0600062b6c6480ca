/*
 * Checks the shipped executable itself, once by running it and once by reading its resources. The
 * first test follows the start without a supply: the error box, the main window with no version in
 * its caption, and a normal exit. The second compares the version block and manifest in the file
 * with the build's version macros and fixed texts.
 */
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // Read after the wait has succeeded, since a process still running reports STILL_ACTIVE
    // instead.
    EXPECT_EQ(program.exitCode(), 0u);
}

namespace {
// Looks up one string under the language and code page key in the path. The query returns a
// pointer into info, so the text is copied out; a missing or empty entry gives an empty string.
std::string versionString(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        length == 0)
        return {};
    return std::string(value);
}
} // namespace

TEST(ShippedProgram, CarriesItsVersionAndTheCommonControlsManifest) {
    const std::string path = besideThisProgram(ZEPHRA_SHIPPED_RELATIVE_PATH);
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // Two 16-bit parts share each DWORD: major 1 and minor 2 would give 0x00010002.
    constexpr DWORD versionMS = (ZEPHRA_VERSION_MAJOR << 16) | ZEPHRA_VERSION_MINOR;
    constexpr DWORD versionLS = (ZEPHRA_VERSION_PATCH << 16) | ZEPHRA_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, versionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLS);
    EXPECT_EQ(fixed->dwProductVersionMS, versionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLS);
    EXPECT_EQ(versionString(info, "FileVersion"), ZEPHRA_PRODUCT_VERSION);
    EXPECT_EQ(versionString(info, "FileDescription"), "Zephra Programmer");
    EXPECT_EQ(versionString(info, "ProductName"), "Zephra Programmer");
    EXPECT_EQ(versionString(info, "OriginalFilename"), "Zephra.exe");

    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Type 24 is RT_MANIFEST, and 1 is the ID under which an executable carries its own manifest.
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    // Resource data has no terminating null, so its size must be given.
    const std::string content(text, SizeofResource(module, manifest));
    EXPECT_NE(content.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(content.find("version=\"6.0.0.0\""), std::string::npos);
    FreeLibrary(module);
}
