// The shipped ZephraTray.exe on the shipped ZephraLib.dll, on Windows' own HID
// stack (Wine's), against the virtual supply: its icon's image follows the
// supply's input voltage, shows dashes once the cable is pulled and the
// voltage again once it is back.
#include "VSupplyFixture.h"

#include "StatusReading.h"
#include "TrayProbe.h"
#include "VoltageText.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

using namespace windriver;

namespace {
// The notification area as the screen shows it: the lower right corner, where
// the icon is the only thing that changes; found by its pale yellow base image.
struct IconImage {
    RECT box{};
    std::vector<COLORREF> pixels;
    bool operator==(const IconImage& other) const {
        return EqualRect(&box, &other.box) && pixels == other.pixels;
    }
};

std::optional<IconImage> trayIconImage() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    constexpr int areaWidth = 120, areaHeight = 40;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = areaWidth;
    info.bmiHeader.biHeight = -areaHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, areaWidth, areaHeight, screen, width - areaWidth, height - areaHeight,
           SRCCOPY);
    const auto* area = static_cast<const DWORD*>(bits);
    auto at = [&](int x, int y) {
        const DWORD p = area[y * areaWidth + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    RECT box{areaWidth, areaHeight, -1, -1};
    for (int y = 0; y < areaHeight; ++y)
        for (int x = 0; x < areaWidth; ++x)
            if (at(x, y) == RGB(255, 255, 204)) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    std::optional<IconImage> image;
    if (box.right > 0) {
        image.emplace();
        image->box = {0, 0, areaWidth, areaHeight};
        for (int y = 0; y < areaHeight; ++y)
            for (int x = 0; x < areaWidth; ++x)
                image->pixels.push_back(at(x, y));
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

// Waits until the icon's image is not (or is) `reference`; returns it.
std::optional<IconImage> waitForImage(const IconImage& reference, bool equal, int timeoutMs) {
    std::optional<IconImage> image;
    waitUntil(
        [&] {
            image = trayIconImage();
            return image && (*image == reference) == equal;
        },
        timeoutMs, 100);
    return image;
}

// With ZEPHRA_SCREENSHOT_DIR set, keeps the image as <dir>/<name>.ppm to look at.
void keepImage(const std::optional<IconImage>& image, const char* name) {
    char directory[MAX_PATH] = {};
    if (!image || GetEnvironmentVariableA("ZEPHRA_SCREENSHOT_DIR", directory, MAX_PATH) == 0)
        return;
    const std::string path = std::string(directory) + "\\" + name + ".ppm";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    const long width = image->box.right - image->box.left;
    const long height = image->box.bottom - image->box.top;
    std::fprintf(file, "P6\n%ld %ld\n255\n", width, height);
    for (COLORREF c : image->pixels) {
        const unsigned char rgb[] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

std::string shownVoltageText() {
    const SimSupply::Report status = virtualSupply().lastStatus();
    if (status.size() < 24)
        return {};
    return trayVoltageText(decodeStatus(status.data(), 24).inputVoltage);
}
} // namespace

TEST(ShippedTrayOnHid, IconShowsTheVoltageDashesWhenPulledAndTheVoltageAgain) {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTray");
    // The popup placed away from the corner where it docks over the icon.
    for (const char* name : {"X", "Y"}) {
        const DWORD position = 100;
        RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTray\\ZephraTray", name,
                        REG_DWORD, &position, sizeof position);
    }
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    virtualSupply().unplug(std::chrono::milliseconds(0));

    Program tray;
    ASSERT_TRUE(tray.start(shippedTrayMonitor(), {}));
    HWND main = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            main = findWindow(tray.processId(), "#32770", "ZephraTray");
            return main != nullptr && trayHasIcon(main);
        },
        20000));
    // No supply: from its first tick on, the icon shows dashes and keeps them.
    std::optional<IconImage> dashes;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::optional<IconImage> first = trayIconImage();
            Sleep(1200);
            dashes = trayIconImage();
            return first && first == dashes;
        },
        10000, 0));

    plugSupply();
    // Found by the library's next search, shown at the next tick.
    std::optional<IconImage> before = waitForImage(*dashes, false, 5000);
    ASSERT_TRUE(before && !(*before == *dashes));
    keepImage(dashes, "tray-icon-no-supply");
    keepImage(before, "tray-icon-plugged");
    const std::string textBefore = shownVoltageText();
    ASSERT_FALSE(textBefore.empty());

    virtualSupply().unplug();
    std::optional<IconImage> pulled = waitForImage(*dashes, true, 5000);
    EXPECT_TRUE(pulled && *pulled == *dashes);
    keepImage(pulled, "tray-icon-pulled");

    plugSupply();
    std::optional<IconImage> after = waitForImage(*dashes, false, 5000);
    ASSERT_TRUE(after && !(*after == *dashes));
    Sleep(1200); // one more tick with the latest value
    after = trayIconImage();
    keepImage(after, "tray-icon-replugged");
    const std::string textAfter = shownVoltageText();
    std::printf("icon text before the pull %s, after the re-plug %s\n", textBefore.c_str(),
                textAfter.c_str());
    // The same voltage text draws the same picture, another text another one.
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after == *before, textAfter == textBefore);

    PostMessageA(main, WM_COMMAND, ID_TRAY_EXIT, 0);
    EXPECT_TRUE(tray.waitForExit(10000));
    EXPECT_EQ(tray.exitCode(), 0u);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTray");
}
