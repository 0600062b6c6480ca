/*
 * Runs the tray monitor's main window in the test's own process against the recording library and
 * checks the icon, popup, dialogs, stored settings and shutdown. Each test creates the window on a
 * hidden frame and hands its steps to run, which registers them and then enters DoModal; the steps
 * pump messages to let timer ticks pass and must end the run themselves. Answers are changed
 * through recordingValues between ticks, and the recorded calls show what a tick asked for. Window
 * members are read directly, so the tests depend on their meaning, such as -1.0 for a voltage
 * without a supply and -1 for a timer that is not running.
 */
#include "CZephraTrayDlg.h"
#include "ModalDriver.h"
#include "RecordingZephraLib.h"
#include "WinApp.h"
#include "TrayProbe.h"
#include "ZephraTrayRes.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char appName[] = "ZephraTrayDlgTest";
constexpr char settingsKey[] = "Software\\Quellbright\\ZephraTrayDlgTest\\ZephraTray";

std::optional<int> storedSetting(const char* name) {
    return storedTraySetting(settingsKey, name);
}

int count(const std::vector<std::string>& calls, const char* name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// A modal dialog of this thread with this caption, once it is up.
HWND findDialog(const char* caption) {
    // "#32770" is the system's window class for dialogs. A dialog that exists but is not yet
    // visible counts as not found.
    HWND found = ::FindWindowA("#32770", caption);
    return found != nullptr && ::IsWindowVisible(found) ? found : nullptr;
}

void writeSkins(const ScratchDirectory& folder, int howMany) {
    for (int n = 0; n < howMany; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "skin%d.qbs", n);
        const std::string content =
            "Name=Test skin " + std::to_string(n) +
            "\nCorner=none.bmp\nFloating=none.bmp\nRightAlign=1\nLabelFont=Arial|0|0|14\n"
            "LabelColour=240|240|240\nValueFont=Arial|0|0|14\nValueColour=255|255|255\n"
            "VinLabel=58|2|V(in):\nVin=95|2\nIgnLabel=135|2|V(ign):\nIgn=175|2\n"
            "RailsLabel=58|17|Rails:\nRails=95|17|135|17|175|17\n"
            "TempLabel=120|32|Temperature:\nTemp=150|32\n";
        folder.write(name, content.c_str());
    }
}

// The menu's "Exit", which ends the run.
void exitFromMenu(CZephraTrayDlg& window) {
    // Sent, not posted, so the command has been handled when this returns.
    window.SendMessage(WM_COMMAND, ID_TRAY_EXIT);
}

class TrayDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTrayDlgTest");
        // Needed before a test constructs its window, because construction already uses the
        // profile.
        app.SetRegistryKey("Quellbright");
        // The frame becomes the popup's owner. TearDown detaches the handle again and destroys the
        // window itself.
        frame.Attach(createHiddenFrame());
        // All defaults: the device does not open, no supply is connected and every settable number
        // is 0. A test that needs other answers resets again before it constructs its window.
        recordingReset({});
        // The pointer away from the corner where popups dock: hovering reveals them.
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2);
    }
    void TearDown() override {
        // The window was a local of the test body and no longer exists, so the pointer must not
        // stay behind.
        app.m_pMainWnd = nullptr;
        ::DestroyWindow(frame.Detach());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTrayDlgTest");
    }

    // Runs the main window modally, as the program does, with the steps
    // running inside its message loop; the steps end the run.
    INT_PTR run(CZephraTrayDlg& window, std::function<void()> steps) {
        app.m_pMainWnd = &window;
        // Has to come before DoModal, which returns only when the run is over.
        whileModal(std::move(steps));
        return window.DoModal();
    }

    // The key of the cache entry the icon shows now; NaN when it shows none.
    static float shownKey(const CZephraTrayDlg& window) {
        // The icon on show is recognised by its handle: the cache slot holding the same handle as
        // the notify data gives the voltage it was drawn for. Empty slots are skipped, since a
        // null handle would match an icon that was never set. NaN equals nothing, so a comparison
        // with any expected voltage fails when no slot matches.
        const CTrayIcon& icon = window.m_trayIcon;
        for (int i = 0; i < voltageCacheSize; ++i)
            if (icon.m_hCacheImage[i] != nullptr &&
                icon.m_hCacheImage[i] == icon.m_notifyData.hIcon)
                return icon.m_fCacheVoltage[i];
        return std::numeric_limits<float>::quiet_NaN();
    }
    static int imagesDrawn(const CZephraTrayDlg& window) {
        // One filled slot for each image drawn so far. An unchanged count after a tick means that
        // the icon came from the cache or was left alone.
        int n = 0;
        for (HICON image : window.m_trayIcon.m_hCacheImage)
            n += image != nullptr;
        return n;
    }

    // Declared first, so the directory exists before app and frame are constructed and is
    // destroyed after them.
    ScratchDirectory folder;
    CWinApp app{appName};
    CWnd frame;
};

} // namespace

TEST_F(TrayDlgTest, StartsHiddenWithTheIconShowingNoSupply) {
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        ASSERT_FALSE(recordingCalls().empty());
        EXPECT_EQ(recordingCalls().front(), "ZephraOpenDevice");
        EXPECT_EQ(count(recordingCalls(), "isZephraConnected"), 0); // no tick yet
        EXPECT_TRUE(trayHasIcon(window.m_hWnd));
        // -1.0 is the cache key of the "--.-" image.
        EXPECT_EQ(shownKey(window), -1.0f);
        EXPECT_EQ(window.m_trayIcon.m_notifyData.hWnd, window.m_hWnd);
        EXPECT_STREQ(window.m_trayIcon.m_notifyData.szTip, "");

        EXPECT_FALSE(window.IsWindowVisible());
        // Without this style the window does not force a button onto the taskbar.
        EXPECT_EQ(::GetWindowLongA(window.m_hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
        EXPECT_EQ(::GetWindowLongA(window.m_hWnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW,
                  WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(window.SendMessage(WM_GETICON, ICON_BIG),
                  reinterpret_cast<LRESULT>(window.m_hWindowIcon));
        EXPECT_EQ(window.SendMessage(WM_GETICON, ICON_SMALL),
                  reinterpret_cast<LRESULT>(window.m_hWindowIcon));
        // With false this returns the window's own copy of the system menu, where the About entry
        // was appended as the last item.
        HMENU systemMenu = window.GetSystemMenu(false);
        const int items = ::GetMenuItemCount(systemMenu);
        char text[64] = {};
        ::GetMenuStringA(systemMenu, items - 1, text, sizeof text, MF_BYPOSITION);
        EXPECT_EQ(::GetMenuItemID(systemMenu, items - 1), static_cast<UINT>(IDM_ABOUTBOX));
        EXPECT_STREQ(text, "&About ZephraTray...");

        ASSERT_NE(window.m_popup.GetSafeHwnd(), nullptr);
        EXPECT_TRUE(window.m_popup.IsWindowVisible());
        EXPECT_EQ(::GetWindow(window.m_popup.m_hWnd, GW_OWNER), frame.m_hWnd);

        // Two ticks without a supply: asked, not read, nothing redrawn. The
        // popup, which reads the library when it paints, is hidden meanwhile,
        // and a hidden popup is not repainted.
        window.m_popup.ShowWindow(SW_HIDE);
        // Lets outstanding paints finish, so their library calls are not counted after the reset.
        pumpMessages(100);
        recordingReset({});
        HICON dashes = window.m_trayIcon.m_notifyData.hIcon;
        // Ticks come about once a second, so this spans two of them.
        pumpMessages(2300);
        EXPECT_GE(count(recordingCalls(), "isZephraConnected"), 2);
        // The question about the connection accounts for all recorded calls, so no reading was
        // taken.
        EXPECT_EQ(count(recordingCalls(), "isZephraConnected"),
                  static_cast<int>(recordingCalls().size()));
        EXPECT_EQ(window.m_trayIcon.m_notifyData.hIcon, dashes);
        EXPECT_EQ(imagesDrawn(window), 1);

        // A visible popup reads all six values at each tick; the same values
        // as painted draw nothing.
        window.m_popup.ShowWindow(SW_SHOW);
        // Showing the popup can paint it, which reads the library; that has to be over before the
        // calls are cleared.
        pumpMessages(100);
        recordingReset({});
        // Stops at the first tick, after at most 150 rounds of 10 ms, about 1.5 seconds. Starting
        // from a tick leaves nearly a whole interval before the next one.
        for (int i = 0; i < 150 && count(recordingCalls(), "isZephraConnected") == 0; ++i)
            pumpMessages(10);
        // Long enough for a paint to follow the tick, and short enough that the next tick is not
        // recorded as well.
        pumpMessages(300);
        const std::vector<std::string> tickAndPaint{
            "isZephraConnected", "getZephraVIN", "getZephraVIgnition",  "getZephraV3",
            "getZephraV5",       "getZephraV12", "getZephraTemperature"};
        // The whole list must match: a repaint would read the six values a second time and make it
        // longer.
        EXPECT_EQ(recordingCalls(), tickAndPaint);

        // Nothing shows the window.
        window.ShowWindow(SW_SHOW);
        // A second route: SWP_SHOWWINDOW asks for visibility without going through ShowWindow, so
        // it has to be refused as well.
        window.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        EXPECT_FALSE(window.IsWindowVisible());
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, ReadingsReachTheIconOnlyWhenTheyChange) {
    RecordingValues values;
    values.connected = true;
    values.vin = 12.6f;
    recordingReset(values);
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // Long enough for the first tick, at which the connected supply is noticed and read.
        pumpMessages(1200);
        // An exact comparison works because the same float is passed on without arithmetic.
        EXPECT_EQ(window.m_fVoltage, 12.6f);
        EXPECT_EQ(shownKey(window), 12.6f);
        EXPECT_EQ(imagesDrawn(window), 2); // "--.-" at start, then 12.6
        const auto& calls = recordingCalls();
        // The search starts from the first tick's question because a paint of the popup may have
        // read the voltage earlier. No messages may be pumped while the iterator is in use: a new
        // call can make the vector reallocate.
        const auto asked = std::find(calls.begin(), calls.end(), "isZephraConnected");
        ASSERT_NE(asked, calls.end());
        ASSERT_NE(asked + 1, calls.end());
        EXPECT_EQ(*(asked + 1), "getZephraVIN");

        HICON shown = window.m_trayIcon.m_notifyData.hIcon;
        pumpMessages(1100); // same reading: the icon is left alone
        EXPECT_EQ(window.m_trayIcon.m_notifyData.hIcon, shown);
        EXPECT_EQ(imagesDrawn(window), 2);

        // A voltage not seen before needs a new image, the third after "--.-" and 12.6.
        recordingValues().vin = 13.0f;
        pumpMessages(1100);
        EXPECT_EQ(shownKey(window), 13.0f);
        EXPECT_EQ(imagesDrawn(window), 3);

        recordingValues().connected = false; // supply gone: back to the cached "--.-"
        pumpMessages(1100);
        EXPECT_EQ(window.m_fVoltage, -1.0f);
        EXPECT_EQ(shownKey(window), -1.0f);
        EXPECT_EQ(imagesDrawn(window), 3);
        exitFromMenu(window);
    });
}

// The tick repaints the popup only when its picture changes; either way it
// reads the library once itself.
TEST_F(TrayDlgTest, PopupRepaintsAtTheTickOnlyWhenAValueChanged) {
    RecordingValues values;
    values.connected = true;
    values.vin = 12.6f;
    recordingReset(values);
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // The paints of the next tick.
        auto nextTick = [&] {
            // Hands the current answers back to themselves, so only the list of calls is cleared
            // and the supply stays as it was.
            recordingReset(recordingValues());
            // The popup's paint counter only grows, so the difference is the number of paints in
            // this tick.
            const int paintsBefore = window.m_popup.m_nPaints;
            // Waits for the tick itself instead of a fixed time, so that exactly one tick falls
            // into the measurement.
            for (int i = 0; i < 150 && count(recordingCalls(), "isZephraConnected") == 0; ++i)
                pumpMessages(10);
            pumpMessages(300);
            EXPECT_GE(count(recordingCalls(), "getZephraV12"), 1); // the tick's own reading
            return window.m_popup.m_nPaints - paintsBefore;
        };
        pumpMessages(1200);
        ASSERT_TRUE(window.m_popup.IsWindowVisible());
        ASSERT_TRUE(window.m_popup.m_drawnPicture.has_value());
        // Entry 1 of the picture's texts is the input voltage, with two decimals: 12.6 becomes
        // "12.60V".
        EXPECT_EQ(window.m_popup.m_drawnPicture->texts[1].text, "12.60V");

        EXPECT_EQ(nextTick(), 0); // unchanged: nothing drawn
        EXPECT_EQ(nextTick(), 0);

        recordingValues().vin = 13.0f;
        EXPECT_EQ(nextTick(), 1); // the new value is painted at the next tick
        EXPECT_EQ(window.m_popup.m_drawnPicture->texts[1].text, "13.00V");
        // The paint before this one stored the 13.00V picture, so the same reading now matches it.
        EXPECT_EQ(nextTick(), 0);

        window.m_popup.m_nTransparency += 10; // not a value, but part of the picture
        EXPECT_EQ(nextTick(), 1);
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, TestButtonShowsTwelvePointThreeAndKeepsIt) {
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // The button changes the icon alone. Both stored voltages stay at -1.0, and the next ticks
        // compare their readings with those, not with the 12.3 on show.
        clickButton(window.m_hWnd, IDC_TEST);
        EXPECT_EQ(shownKey(window), 12.3f);
        EXPECT_EQ(window.m_fVoltage, -1.0f);
        EXPECT_EQ(window.m_fShownVoltage, -1.0f);
        pumpMessages(2200); // readings of -1.0 equal the shown value: no change
        EXPECT_EQ(shownKey(window), 12.3f);
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, IconNotificationsRevealOpenPropertiesAndIgnoreOtherIds) {
    RecordingValues values;
    values.versionMajor = 2;
    values.versionMinor = 1;
    values.mode = 3;
    recordingReset(values);
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // The icon reports through WM_USER with its id in wParam and the mouse message in lParam.
        window.SendMessage(WM_USER, ZEPHRA_TRAY_ICON_ID, WM_MOUSEMOVE);
        EXPECT_TRUE(window.m_popup.m_bRising);
        // -1 stands for no fade timer, so any other value means that the popup has started to
        // appear.
        EXPECT_NE(window.m_popup.m_nTimerId, -1);

        // Had this double-click been accepted, the properties dialog would have opened and asked
        // for the firmware version, which the next check would find among the calls.
        window.SendMessage(WM_USER, ZEPHRA_TRAY_ICON_ID + 1, WM_LBUTTONDBLCLK);
        EXPECT_EQ(count(recordingCalls(), "getZephraVerMinor"), 0);

        // Filled in while the dialog is open, because its window is gone once the double-click
        // message returns.
        HWND owner = nullptr;
        std::string firmware;
        whileModal([&] {
            HWND properties = findDialog("Zephra Properties");
            ASSERT_NE(properties, nullptr);
            owner = ::GetWindow(properties, GW_OWNER);
            char text[32] = {};
            ::GetDlgItemTextA(properties, IDC_FIRMWARE, text, sizeof text);
            firmware = text;
            clickButton(properties, IDCANCEL);
        });
        // Returns only after the properties dialog has closed, so owner and firmware are set by
        // then. The steps that close it must therefore be registered first.
        window.SendMessage(WM_USER, ZEPHRA_TRAY_ICON_ID, WM_LBUTTONDBLCLK);
        EXPECT_EQ(owner, window.m_hWnd);
        // Major version 2 and minor version 1, joined by a dot.
        EXPECT_EQ(firmware, "2.1");
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, AlwaysOnTopCommandTogglesAndSavesEachTime) {
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        EXPECT_TRUE(window.m_popup.m_bAlwaysOnTop); // default
        window.SendMessage(WM_COMMAND, ID_TRAY_ALWAYSONTOP);
        EXPECT_FALSE(window.m_popup.m_bAlwaysOnTop);
        // Read back while the program is still running: the setting is written at the command, not
        // at exit.
        EXPECT_EQ(storedSetting("AlwaysOnTop"), 0);
        window.SendMessage(WM_COMMAND, ID_TRAY_ALWAYSONTOP);
        EXPECT_TRUE(window.m_popup.m_bAlwaysOnTop);
        EXPECT_EQ(storedSetting("AlwaysOnTop"), 1);
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, TaskbarRestartBroadcastPutsTheIconBack) {
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // Puts 12.3 on show, so the check further down can tell the restored image from the "--.-"
        // shown at the start.
        clickButton(window.m_hWnd, IDC_TEST);
        HICON shown = window.m_trayIcon.m_notifyData.hIcon;
        // Bypasses the window's own icon object, which still holds its data and has to add the
        // icon again from it.
        ASSERT_TRUE(trayRemoveIcon(window.m_hWnd));
        // To every top-level window: the main window and its hidden frame
        // both see it.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(HWND_BROADCAST, TaskbarCreatedMessage(), 0, 0, SMTO_ABORTIFHUNG, 2000,
                              &ignored);
        EXPECT_TRUE(trayHasIcon(window.m_hWnd));
        EXPECT_EQ(window.m_trayIcon.m_notifyData.hIcon, shown);
        window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEST, BN_CLICKED));
        // The restored icon must still follow the readings: 11.5 replaces the test value at the
        // next tick.
        recordingValues().connected = true;
        recordingValues().vin = 11.5f;
        pumpMessages(1100);
        EXPECT_EQ(shownKey(window), 11.5f);
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, AboutBoxFromTheSystemMenu) {
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        std::string version;
        whileModal([&] {
            HWND about = findDialog("About ZephraTray");
            ASSERT_NE(about, nullptr);
            // Goes through the dialog's controls and picks the version line by its text, so no
            // control id is needed.
            for (HWND child = ::GetWindow(about, GW_CHILD); child != nullptr;
                 child = ::GetWindow(child, GW_HWNDNEXT)) {
                char text[64] = {};
                ::GetWindowTextA(child, text, sizeof text);
                if (std::string(text).find("Version") != std::string::npos)
                    version = text;
            }
            clickButton(about, IDOK);
        });
        // Blocks until the steps above have clicked OK, so the text has been copied when the next
        // line compares it.
        window.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
        EXPECT_EQ(version, "ZephraTray Version 1.0.0.2");
        exitFromMenu(window);
    });
}

namespace {
// What the close hook needs and what it finds. The hook is a plain function pointer without a
// context argument, so both pass through this one object. The test fills in the window and the
// timer; the three flags start at the opposite of what is expected, so a hook that never runs
// fails the test.
struct AtClose {
    HWND window = nullptr;
    UINT_PTR timer = 0;
    bool iconPresent = true;
    bool timerRunning = true;
    bool windowAlive = false;
} atClose;

void lookAtShutdown() {
    atClose.iconPresent = trayHasIcon(atClose.window);
    // KillTimer succeeds only for a timer that exists, so its result tells whether the timer was
    // still running. If it was, this call stops it.
    atClose.timerRunning = ::KillTimer(atClose.window, atClose.timer) != FALSE;
    atClose.windowAlive = ::IsWindow(atClose.window) != FALSE;
}
} // namespace

TEST_F(TrayDlgTest, ExitFromTheMenuStopsTimerRemovesIconAndClosesTheLibraryLast) {
    RecordingValues values;
    // Runs inside ZephraCloseDevice and so catches the state at that moment, which cannot be seen
    // after the run.
    values.onClose = &lookAtShutdown;
    recordingReset(values);
    atClose = {};
    CZephraTrayDlg window(&frame);
    UINT defaultItem = 0;
    const INT_PTR result = run(window, [&] {
        // Both have to be noted while the window is running, since the hook looks at them during
        // shutdown.
        atClose.window = window.m_hWnd;
        atClose.timer = window.m_nTimerId;
        // The menu opens on right-button-up; "Exit" is its last item.
        whileModal([&] {
            // "#32768" is the system's window class for popup menus.
            HWND menuWindow = ::FindWindowA("#32768", nullptr);
            ASSERT_NE(menuWindow, nullptr);
            auto* menu = reinterpret_cast<HMENU>(::SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
            // FALSE asks for the item's id instead of its position. The two keys that follow are
            // posted so that the menu's own loop takes them: with nothing selected, Up goes to the
            // last item and Return chooses it.
            defaultItem = ::GetMenuDefaultItem(menu, FALSE, 0);
            ::PostMessageA(menuWindow, WM_KEYDOWN, VK_UP, 0);
            ::PostMessageA(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
        });
        // The steps for the menu are registered before this, because the menu runs its own message
        // loop until it is dismissed.
        window.SendMessage(WM_USER, ZEPHRA_TRAY_ICON_ID, WM_RBUTTONUP);
    });
    // Exit ends the run with IDOK, whereas a WM_CLOSE ends it with IDCANCEL.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(defaultItem, static_cast<UINT>(ID_TRAY_PROPERTIES));
    EXPECT_FALSE(atClose.iconPresent);
    EXPECT_FALSE(atClose.timerRunning);
    // The library is closed while the window still exists, after the timer and the icon have gone.
    EXPECT_TRUE(atClose.windowAlive);
    EXPECT_FALSE(trayHasIcon(atClose.window));
    const auto& calls = recordingCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "ZephraCloseDevice");
    EXPECT_EQ(count(calls, "ZephraCloseDevice"), 1);
    EXPECT_EQ(count(calls, "ZephraOpenDevice"), 1);
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST_F(TrayDlgTest, EnterAndEscapeCommandsLeaveTheRunGoing) {
    CZephraTrayDlg window(&frame);
    const INT_PTR result = run(window, [&] {
        // What the dialog manager makes of Enter and Escape.
        window.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        // IDOK and IDCANCEL are the usual ways to end a dialog, so the main window has to handle
        // both without closing. Only the exit command below may end this run.
        window.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        pumpMessages(200);
        // The library is closed at shutdown, so a missing close call shows that the run is still
        // going.
        EXPECT_EQ(count(recordingCalls(), "ZephraCloseDevice"), 0);
        EXPECT_TRUE(trayHasIcon(window.m_hWnd));
        exitFromMenu(window);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(recordingCalls().back(), "ZephraCloseDevice");
}

TEST_F(TrayDlgTest, CloseMessageEndsTheRunWithTheSameShutdown) {
    CZephraTrayDlg window(&frame);
    // Posted, so the steps return first and the message loop then handles the close.
    const INT_PTR result = run(window, [&] { window.PostMessage(WM_CLOSE); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(recordingCalls().back(), "ZephraCloseDevice");
}

namespace {
// Drives the appearance dialog once it is up.
void inAppearance(int skin, bool alwaysOnTop, int transparency, int button) {
    // Captures by copy because this function returns before the dialog is opened; references to
    // its parameters would dangle by the time the steps run.
    whileModal([=] {
        HWND dialog = findDialog("Appearance");
        ASSERT_NE(dialog, nullptr);
        ::SendDlgItemMessageA(dialog, IDC_SKINLIST, CB_SETCURSEL, skin, 0);
        ::SendDlgItemMessageA(dialog, IDC_ALWAYSONTOP, BM_SETCHECK,
                              alwaysOnTop ? BST_CHECKED : BST_UNCHECKED, 0);
        ::SendDlgItemMessageA(dialog, IDC_TRANSPARENCY, TBM_SETPOS, TRUE, transparency);
        clickButton(dialog, button);
    });
}

int popupAlpha(const CPopupDialog& popup) {
    // Stays 0 if the attributes cannot be read, so such a window looks fully transparent here.
    BYTE alpha = 0;
    COLORREF key = 0;
    DWORD flags = 0;
    ::GetLayeredWindowAttributes(popup.m_hWnd, &key, &alpha, &flags);
    return alpha;
}
} // namespace

TEST_F(TrayDlgTest, AppearanceOkAppliesAndSaves) {
    writeSkins(folder, 3);
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // Only registers the steps; the command on the next line opens the dialog they act on.
        inAppearance(1, true, 10, IDOK);
        window.SendMessage(WM_COMMAND, ID_TRAY_SKIN);
        EXPECT_EQ(storedSetting("Skin"), 1);
        EXPECT_EQ(storedSetting("AlwaysOnTop"), 1);
        EXPECT_EQ(storedSetting("Transparency"), 10);
        EXPECT_TRUE(window.m_popup.m_bAlwaysOnTop);
        EXPECT_EQ(window.m_popup.m_nTransparency, 10);
        EXPECT_EQ(window.m_popup.m_nOpacity, 10);
        // 10 percent of 255 is 25.5, cut down to 25.
        EXPECT_EQ(popupAlpha(window.m_popup), 25);
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, AppearanceCancelChangesAndWritesNothing) {
    writeSkins(folder, 3);
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        const int opacity = window.m_popup.m_nOpacity;
        // Construction loaded skin0.qbs completely, which saved "Skin" as 0.
        EXPECT_EQ(storedSetting("Skin"), 0);
        // Each choice differs from the current state of skin 0, on top and transparency 50, so any
        // of them that got through would show below.
        inAppearance(2, false, 90, IDCANCEL);
        window.SendMessage(WM_COMMAND, ID_TRAY_SKIN);
        EXPECT_EQ(storedSetting("Skin"), 0);
        // Absent, not merely unchanged: neither construction nor Cancel writes these values, so
        // only the defaults are in use.
        EXPECT_FALSE(storedSetting("AlwaysOnTop").has_value());
        EXPECT_FALSE(storedSetting("Transparency").has_value());
        EXPECT_FALSE(storedSetting("X").has_value());
        EXPECT_TRUE(window.m_popup.m_bAlwaysOnTop);
        EXPECT_EQ(window.m_popup.m_nTransparency, 50);
        EXPECT_EQ(window.m_popup.m_nOpacity, opacity);
        // No fade was started either.
        EXPECT_EQ(window.m_popup.m_nTimerId, -1);
        exitFromMenu(window);
    });
}

TEST_F(TrayDlgTest, AppearanceWithTheBoxClearedFadesOnceToInvisible) {
    CZephraTrayDlg window(&frame);
    run(window, [&] {
        // No skin files are written in this test, so the list is empty and index 0 selects
        // nothing.
        inAppearance(0, false, 50, IDOK);
        window.SendMessage(WM_COMMAND, ID_TRAY_SKIN);
        EXPECT_FALSE(window.m_popup.m_bAlwaysOnTop);
        EXPECT_EQ(storedSetting("AlwaysOnTop"), 0);
        EXPECT_EQ(storedSetting("Transparency"), 50);
        EXPECT_TRUE(window.m_popup.m_bRising);
        // Up to fully opaque and back to nothing, once, then the fade stops.
        int peak = 0, climbs = 0, previous = popupAlpha(window.m_popup);
        bool rising = false;
        // Samples until the fade timer is gone, giving up after 1000 rounds of 10 ms, about 10
        // seconds.
        for (int i = 0; i < 1000 && window.m_popup.m_nTimerId != -1; ++i) {
            pumpMessages(10);
            const int alpha = popupAlpha(window.m_popup);
            // Counts the start of a rise, not every step of it. A pause at the same alpha changes
            // nothing: 100, 140, 140, 255, 200 is one climb, and only a further rise after the 200
            // would be a second.
            if (alpha > previous && !rising) {
                rising = true;
                ++climbs;
            } else if (alpha < previous) {
                rising = false;
            }
            peak = std::max(peak, alpha);
            previous = alpha;
        }
        // Tells a finished fade from a loop that ran out of rounds.
        EXPECT_EQ(window.m_popup.m_nTimerId, -1);
        EXPECT_EQ(climbs, 1);
        EXPECT_EQ(peak, 255);
        EXPECT_EQ(popupAlpha(window.m_popup), 0);
        EXPECT_EQ(window.m_popup.m_nOpacity, 0);
        exitFromMenu(window);
    });
}
