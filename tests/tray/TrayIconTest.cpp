#include "CTrayIcon.h"
#include "ModalDriver.h"
#include "TrayProbe.h"
#include "TrayTestWindows.h"
#include "ZephraTrayRes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Counts the images drawn, so that a cache hit can be told from a redraw.
class CountingTrayIcon : public CTrayIcon {
public:
    int drawn = 0;

protected:
    HICON RenderVoltageImage(int entry, float volts) override {
        ++drawn;
        return CTrayIcon::RenderVoltageImage(entry, volts);
    }
};

// The icon's 16x16 pixels drawn over a green background, row by row.
struct IconPixels {
    COLORREF at[16][16];

    explicit IconPixels(HICON icon) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 16;
        info.bmiHeader.biHeight = -16;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC dc = ::CreateCompatibleDC(nullptr);
        HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        HBRUSH green = ::CreateSolidBrush(RGB(0, 255, 0));
        RECT all{0, 0, 16, 16};
        ::FillRect(dc, &all, green);
        ::DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
        ::GdiFlush();
        const auto* pixels = static_cast<const DWORD*>(bits);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const DWORD p = pixels[y * 16 + x];
                at[y][x] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        ::SelectObject(dc, old);
        ::DeleteObject(green);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }

    static bool dark(COLORREF c) {
        return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100;
    }
    // The rows and the columns of the image from row `top` down that hold
    // dark (text) pixels.
    struct DarkLines {
        std::set<int> rows, columns;
    };
    DarkLines darkBelow(int top) const {
        DarkLines lines;
        for (int y = top; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (dark(at[y][x])) {
                    lines.rows.insert(y);
                    lines.columns.insert(x);
                }
        return lines;
    }
    bool sameRows(const IconPixels& other, int from, int to) const {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 16; ++x)
                if (at[y][x] != other.at[y][x])
                    return false;
        return true;
    }
};

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TRAYBASE));
        ASSERT_NE(base, nullptr);
        icon.AttachNotifyWindow(windows.notify);
        icon.LoadTip(IDS_TRAYTIP);
        icon.SetBaseImage(base);
        ASSERT_TRUE(icon.ShowImage(base));
        notifyWindowMessages.clear();
    }

    bool shown() const { return trayHasIcon(windows.notify, ZEPHRA_TRAY_ICON_ID); }
    int entryOf(HICON image) const {
        for (int i = 0; i < voltageCacheSize; ++i)
            if (icon.m_hCacheImage[i] == image)
                return i;
        return -1;
    }
    int commandsReceived() const {
        int n = 0;
        for (const auto& m : notifyWindowMessages)
            n += m.message == WM_COMMAND;
        return n;
    }

    TrayTestWindows windows;
    CountingTrayIcon icon;
    HICON base = nullptr;
};

} // namespace

TEST_F(TrayIconTest, RecordAndHooksAfterAttaching) {
    EXPECT_EQ(icon.m_notifyData.cbSize, static_cast<DWORD>(NOTIFYICONDATAA_V3_SIZE));
    EXPECT_EQ(icon.m_notifyData.uID, 131u);
    EXPECT_EQ(icon.m_notifyData.uCallbackMessage, static_cast<UINT>(WM_USER));
    EXPECT_EQ(icon.m_notifyData.hWnd, windows.notify);
    EXPECT_STREQ(icon.m_notifyData.szTip, ""); // string 129 is not defined
    EXPECT_EQ(icon.m_hookNotifyWindow.m_hWnd, windows.notify);
    EXPECT_EQ(icon.m_hookTopWindow.m_hWnd, windows.frame);
    EXPECT_EQ(icon.m_notifyData.hIcon, base);
    EXPECT_TRUE(shown());
}

TEST_F(TrayIconTest, ShowImageAddsModifiesAndRemoves) {
    EXPECT_TRUE(icon.ShowImage(icon.m_hBaseImage)); // modify
    EXPECT_EQ(icon.m_notifyData.hIcon, icon.m_hBaseImage);
    EXPECT_TRUE(icon.ShowImage(nullptr));
    EXPECT_EQ(icon.m_notifyData.hIcon, nullptr);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(icon.ShowImage(nullptr)); // nothing shown: success without a call
    EXPECT_TRUE(icon.ShowImage(base));    // add again
    EXPECT_TRUE(shown());
}

TEST_F(TrayIconTest, NoSupplyShowsDashesDrawnOverTheBaseImage) {
    icon.ShowVoltage(-1.0f);
    EXPECT_EQ(icon.drawn, 1);
    ASSERT_EQ(entryOf(icon.m_notifyData.hIcon), 0);
    EXPECT_EQ(icon.m_fCacheVoltage[0], -1.0f);
    EXPECT_TRUE(shown());

    const IconPixels dashes(icon.m_notifyData.hIcon);
    const IconPixels plain(base);
    // The mark in the upper half is kept, corners stay transparent.
    EXPECT_EQ(plain.at[0][0], RGB(0, 255, 0));
    EXPECT_TRUE(dashes.sameRows(plain, 0, 7));
    EXPECT_EQ(dashes.at[15][15], RGB(0, 255, 0));
    // "--.-" is a few short strokes on one line; digits fill many rows.
    const auto dashRows = dashes.darkBelow(8).rows;
    EXPECT_GE(dashRows.size(), 1u);
    EXPECT_LE(dashRows.size(), 3u);
    icon.ShowVoltage(12.3f);
    const auto digitRows = IconPixels(icon.m_notifyData.hIcon).darkBelow(8).rows;
    EXPECT_GE(digitRows.size(), 5u);
}

TEST_F(TrayIconTest, TheWidestTextsFitTheImageWithTheirLastCharacter) {
    // Each value beside one that differs only in its last character: if that
    // character were cut off the edge, the two images would be alike.
    const struct {
        float volts;
        float lastDigitChanged; // same text up to the last character
        const char* text;
    } cases[] = {
        {39.6f, 39.1f, "39.6"}, // the top of the firmware-2 scale, 39.58 V
        {28.6f, 28.1f, "28.6"}, // the top of the first scale
        {13.7f, 13.1f, "13.7"}, {10.0f, 10.4f, "10.0"}, {9.9f, 9.1f, "09.9"},
        {12.3f, 12.1f, "12.3"}, {-1.0f, -1.0f, "--.-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        icon.ShowVoltage(c.volts);
        const IconPixels image(icon.m_notifyData.hIcon);
        const std::set<int> columns = image.darkBelow(8).columns;
        ASSERT_FALSE(columns.empty());
        // Drawn from column 1; the last column stays clear, so no glyph runs
        // into the image's edge.
        EXPECT_GE(*columns.begin(), 1);
        EXPECT_LE(*columns.rbegin(), 14);
        if (c.lastDigitChanged != c.volts) {
            icon.ShowVoltage(c.lastDigitChanged);
            const IconPixels other(icon.m_notifyData.hIcon);
            EXPECT_FALSE(image.sameRows(other, 8, 16)) << "the last character is missing";
        }
        // The upper half (the product mark) is untouched.
        EXPECT_TRUE(image.sameRows(IconPixels(base), 0, 7));
    }
}

// A text met again under another value is drawn in the width found for it
// the first time: the two images are alike, pixel for pixel.
TEST_F(TrayIconTest, ATextDrawnAgainForAnotherValueLooksTheSame) {
    const struct {
        float first, again;
    } cases[] = {{13.71f, 13.68f}, {9.91f, 9.88f}, {39.58f, 39.61f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        icon.ShowVoltage(c.first);
        const IconPixels image(icon.m_notifyData.hIcon);
        icon.ShowVoltage(c.again);
        EXPECT_TRUE(image.sameRows(IconPixels(icon.m_notifyData.hIcon), 0, 16));
    }
    EXPECT_EQ(icon.drawn, 6);
}

TEST_F(TrayIconTest, SameValueAgainIsShownFromTheCache) {
    icon.ShowVoltage(12.3f);
    HICON first = icon.m_notifyData.hIcon;
    icon.ShowVoltage(12.3f);
    EXPECT_EQ(icon.drawn, 1);
    EXPECT_EQ(icon.m_notifyData.hIcon, first);
    icon.ShowVoltage(13.1f);
    icon.ShowVoltage(12.3f);
    EXPECT_EQ(icon.drawn, 2);
    EXPECT_EQ(icon.m_notifyData.hIcon, first);
    EXPECT_TRUE(shown());
}

TEST_F(TrayIconTest, EleventhValueIsDrawnIntoTheFarthestEntry) {
    for (int i = 0; i < voltageCacheSize; ++i)
        icon.ShowVoltage(12.0f + 0.1f * static_cast<float>(i)); // 12.0 .. 12.9
    ASSERT_EQ(icon.drawn, 10);
    icon.ShowVoltage(14.0f); // farthest: 12.0 in entry 0
    EXPECT_EQ(icon.drawn, 11);
    EXPECT_EQ(icon.m_fCacheVoltage[0], 14.0f);
    EXPECT_EQ(entryOf(icon.m_notifyData.hIcon), 0);
    icon.ShowVoltage(12.9f); // still cached in entry 9
    EXPECT_EQ(icon.drawn, 11);
    EXPECT_EQ(entryOf(icon.m_notifyData.hIcon), 9);
}

TEST_F(TrayIconTest, NothingIsDrawnWhileTheIconIsNotShown) {
    icon.ShowImage(nullptr);
    icon.ShowVoltage(12.3f);
    EXPECT_EQ(icon.drawn, 0);
    EXPECT_FALSE(shown());
}

namespace {

struct MenuSeen {
    bool open = false;
    UINT defaultItem = 0;
    int items = 0;
    std::string first;
    bool choose = false; // choose the first item with the keyboard instead of closing
};
MenuSeen menuSeen;

void CALLBACK InspectMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    HWND menuWindow = ::FindWindowA("#32768", nullptr);
    if (menuWindow == nullptr || !::IsWindowVisible(menuWindow))
        return;
    auto* menu = reinterpret_cast<HMENU>(::SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    menuSeen.open = true;
    menuSeen.defaultItem = ::GetMenuDefaultItem(menu, FALSE, 0);
    menuSeen.items = ::GetMenuItemCount(menu);
    char text[64] = {};
    ::GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    menuSeen.first = text;
    if (menuSeen.choose) {
        ::PostMessageA(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageA(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    } else {
        ::EndMenu();
    }
}

} // namespace

TEST_F(TrayIconTest, RightButtonUpOpensTheMenuWithPropertiesAsDefault) {
    menuSeen = {};
    ::SetTimer(nullptr, 0, 300, &InspectMenu);
    EXPECT_EQ(icon.HandleNotifyEvent(ZEPHRA_TRAY_ICON_ID, WM_RBUTTONUP), 1);
    EXPECT_TRUE(menuSeen.open);
    EXPECT_EQ(menuSeen.defaultItem, static_cast<UINT>(ID_TRAY_PROPERTIES));
    EXPECT_EQ(menuSeen.items, 4);
    EXPECT_EQ(menuSeen.first, "Zephra Properties");
    pumpMessages(100);
    EXPECT_EQ(commandsReceived(), 0);

    // Through the hook, and choosing the first item: the command reaches the
    // notification window.
    menuSeen = {};
    menuSeen.choose = true;
    ::SetTimer(nullptr, 0, 300, &InspectMenu);
    ::SendMessageA(windows.notify, WM_USER, ZEPHRA_TRAY_ICON_ID, WM_RBUTTONUP);
    EXPECT_TRUE(menuSeen.open);
    pumpMessages(200);
    ASSERT_EQ(commandsReceived(), 1);
    EXPECT_EQ(LOWORD(notifyWindowMessages.back().wParam), ID_TRAY_PROPERTIES);
}

TEST_F(TrayIconTest, DoubleClickSendsTheFirstCommandAtOnce) {
    ::SendMessageA(windows.notify, WM_USER, ZEPHRA_TRAY_ICON_ID, WM_LBUTTONDBLCLK);
    // The notification window saw the command first (sent from inside the
    // hook), then its own callback message.
    ASSERT_EQ(notifyWindowMessages.size(), 2u);
    EXPECT_EQ(notifyWindowMessages[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(notifyWindowMessages[0].wParam, static_cast<WPARAM>(ID_TRAY_PROPERTIES));
    EXPECT_EQ(notifyWindowMessages[1].message, static_cast<UINT>(WM_USER));
}

TEST_F(TrayIconTest, OtherEventsIdsAndWindowsAreIgnoredButPassedOn) {
    const struct {
        HWND window;
        WPARAM id;
        LPARAM event;
    } cases[] = {
        {windows.notify, ZEPHRA_TRAY_ICON_ID, WM_LBUTTONDOWN},
        {windows.notify, ZEPHRA_TRAY_ICON_ID, WM_LBUTTONUP},
        {windows.notify, ZEPHRA_TRAY_ICON_ID, WM_RBUTTONDOWN},
        {windows.notify, ZEPHRA_TRAY_ICON_ID, WM_MOUSEMOVE},
        {windows.notify, ZEPHRA_TRAY_ICON_ID + 1, WM_LBUTTONDBLCLK},
        {windows.notify, ZEPHRA_TRAY_ICON_ID + 1, WM_RBUTTONUP},
        {windows.frame, ZEPHRA_TRAY_ICON_ID, WM_LBUTTONDBLCLK},
    };
    for (const auto& c : cases)
        ::SendMessageA(c.window, WM_USER, c.id, c.event);
    EXPECT_EQ(commandsReceived(), 0);
    EXPECT_EQ(notifyWindowMessages.size(), 6u); // every callback to it went on
}

TEST_F(TrayIconTest, TaskbarCreatedPutsTheIconBack) {
    icon.ShowVoltage(12.3f);
    HICON showing = icon.m_notifyData.hIcon;
    ASSERT_TRUE(trayRemoveIcon(windows.notify, ZEPHRA_TRAY_ICON_ID));
    ASSERT_FALSE(shown());
    ::SendMessageA(windows.notify, TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(icon.m_notifyData.hIcon, showing);
}

TEST_F(TrayIconTest, TaskbarCreatedTwiceInARowKeepsTheIcon) {
    // The broadcast reaches both hooked windows: the second arrival finds the
    // icon already back.
    icon.ShowVoltage(12.3f);
    HICON showing = icon.m_notifyData.hIcon;
    ASSERT_TRUE(trayRemoveIcon(windows.notify, ZEPHRA_TRAY_ICON_ID));
    ::SendMessageA(windows.notify, TaskbarCreatedMessage(), 0, 0);
    ::SendMessageA(windows.frame, TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(icon.m_notifyData.hIcon, showing);
    // And later readings still reach the icon.
    icon.ShowVoltage(13.5f);
    EXPECT_EQ(icon.drawn, 2);
    const int entry = entryOf(icon.m_notifyData.hIcon);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(icon.m_fCacheVoltage[entry], 13.5f);
}

TEST_F(TrayIconTest, AFailedModifyKeepsTheImageForTheTaskbarsReturn) {
    icon.ShowVoltage(12.3f);
    // The taskbar goes away (Explorer restarting); the next reading's modify
    // fails on the missing icon.
    ASSERT_TRUE(trayRemoveIcon(windows.notify, ZEPHRA_TRAY_ICON_ID));
    icon.ShowVoltage(13.5f);
    EXPECT_FALSE(shown());
    ASSERT_NE(icon.m_notifyData.hIcon, nullptr);
    const int entry = entryOf(icon.m_notifyData.hIcon);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(icon.m_fCacheVoltage[entry], 13.5f);

    // The new taskbar announces itself: the icon is back with that reading.
    ::SendMessageA(windows.notify, TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(shown());
    EXPECT_EQ(icon.m_notifyData.hIcon, icon.m_hCacheImage[entry]);
    icon.ShowVoltage(13.6f); // and it goes on following the readings
    const int next = entryOf(icon.m_notifyData.hIcon);
    ASSERT_GE(next, 0);
    EXPECT_EQ(icon.m_fCacheVoltage[next], 13.6f);
    EXPECT_TRUE(shown());
}

TEST_F(TrayIconTest, TaskbarCreatedWithoutAnIconAddsNothing) {
    icon.ShowImage(nullptr);
    ::SendMessageA(windows.frame, TaskbarCreatedMessage(), 0, 0);
    EXPECT_FALSE(shown());
    EXPECT_EQ(icon.m_notifyData.hIcon, nullptr);
}

TEST(TrayIconLifetime, DestructionRemovesTheIconAndUnhooks) {
    TrayTestWindows windows;
    const auto ownProc = ::GetWindowLongPtrA(windows.notify, GWLP_WNDPROC);
    {
        CTrayIcon icon;
        icon.AttachNotifyWindow(windows.notify);
        icon.SetBaseImage(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TRAYBASE)));
        ASSERT_TRUE(icon.ShowImage(icon.m_hBaseImage));
        icon.ShowVoltage(11.0f);
        ASSERT_TRUE(trayHasIcon(windows.notify, ZEPHRA_TRAY_ICON_ID));
        EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(windows.notify, GWLP_WNDPROC)),
                  &HookedWindowProc);
    }
    EXPECT_FALSE(trayHasIcon(windows.notify, ZEPHRA_TRAY_ICON_ID));
    EXPECT_EQ(::GetWindowLongPtrA(windows.notify, GWLP_WNDPROC), ownProc);
}
