// CPopupDialog as a real window under Wine, on ZephraLib.dll built on the
// simulated supply. Settings live in HKCU\Software\Quellbright\ZephraTray.
#include "CPopupDialog.h"
#include "ScratchDirectory.h"
#include "WinApp.h"
#include "ZephraLib.h"
#include "popupRes.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

CWinApp testApp("ZephraTray");
// Has to be an absolute path: the tests run with a scratch directory as the current one, and a
// relative path would be looked up there.
const std::filesystem::path shippedSkins = ZEPHRA_SKINS_DIR;
// INT_MIN stands for a missing registry value, so an absent key can be told from a stored 0 or -1.
// A test that stores INT_MIN itself cannot tell the two apart.
constexpr int notStored = INT_MIN;

// Runs the message loop of this thread for the given time, since posted input, timer and paint
// messages reach the window only while something dispatches them. The body runs once before the
// clock is checked, so a duration of zero still empties the queue.
void pump(std::chrono::milliseconds duration) {
    auto end = Clock::now() + duration;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(1ms);
    } while (Clock::now() < end);
}

// Checks the condition before any pumping, so one that already holds returns at once. Otherwise
// messages are dispatched in slices of about 5 ms between checks, and the state the caller sees
// may be later by up to a slice than the moment the condition came true.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        pump(5ms);
    }
    return true;
}

// Real mouse input at a screen point: a move there, with a button change if
// given. Each event carries its position, so none depends on an earlier one.
void mouseAt(int x, int y, DWORD buttons = 0) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    x = std::clamp(x, 0, width - 1); // the cursor stays on the screen
    y = std::clamp(y, 0, height - 1);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute mouse input spans 0 to 65535 over the screen. Rounding up makes the way back, which
    // rounds down, hit the same pixel: on a screen 1000 wide x = 1 becomes 66, and 66 * 1000 /
    // 65536 is 1, while 65 would give 0. The product is taken in long long since it passes the int
    // range from x = 32768 on.
    input.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + width - 1) / width);
    input.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    SendInput(1, &input, sizeof input);
    // A pure button change finds the cursor already in place and skips this wait, so the fixed
    // pump after it is what delivers the button message.
    pumpUntil(
        [&] {
            POINT at{};
            GetCursorPos(&at);
            return at.x == x && at.y == y;
        },
        500ms);
    pump(30ms);
}

int setting(const char* key) {
    return testApp.GetProfileInt("ZephraTray", key, notStored);
}
void store(const char* key, int value) {
    testApp.WriteProfileInt("ZephraTray", key, value);
}

RECT workArea() {
    RECT rect{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &rect, 0);
    return rect;
}

struct Layered {
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
};

Layered layered(HWND window) {
    Layered attributes;
    GetLayeredWindowAttributes(window, &attributes.key, &attributes.alpha, &attributes.flags);
    return attributes;
}

// The popup drawn (erase, then paint) into a 32-bit memory surface.
class Drawing {
public:
    static constexpr int width = 220;
    static constexpr int height = 60;

    explicit Drawing(HWND window) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
        SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_),
                     PRF_ERASEBKGND | PRF_CLIENT);
        // GDI may still hold drawing calls in a batch; the bits may be read directly only after
        // this flush.
        GdiFlush();
        pixels_ = static_cast<const uint32_t*>(bits);
    }
    ~Drawing() {
        // The bitmap has to leave the context before it is deleted, as GDI does not delete a
        // selected one. pixels_ points into the bitmap's memory and ends with it.
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // As 0x00RRGGBB.
    uint32_t at(int x, int y) const { return pixels_[y * width + x] & 0xFFFFFF; }

    // Columns [left, right) of the rows [top, bottom) that hold a pixel of the kind.
    std::vector<int> columns(int left, int right, int top, int bottom,
                             const std::function<bool(uint32_t)>& kind) const {
        // A column is noted once, at its first matching pixel, and from left to right, so front()
        // and back() of the result are the edges of the ink. The ranges must lie within the
        // surface, since at() does not check them.
        std::vector<int> found;
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y)
                if (kind(at(x, y))) {
                    found.push_back(x);
                    break;
                }
        return found;
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    const uint32_t* pixels_ = nullptr;
};

int red(uint32_t c) {
    return c >> 16 & 0xFF;
}
int green(uint32_t c) {
    return c >> 8 & 0xFF;
}
// The wide limits let blended pixels at the glyph edges count as well. Blue is not looked at, so
// the key colour 0xFF00FF would pass as label ink too.
bool isLabelInk(uint32_t c) {
    return red(c) > 120 && green(c) < 70;
} // red labels
bool isValueInk(uint32_t c) {
    return green(c) > 120 && red(c) < 70;
} // green values

// Gives each test a scratch directory, an empty settings key and at most one popup. The device is
// opened once for the whole suite, while windows come and go within a test. Files and settings
// meant for the start have to be in place before create() is called.
class PopupWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testApp.SetRegistryKey("Quellbright");
        ZephraOpenDevice();
    }
    static void TearDownTestSuite() { ZephraCloseDevice(); }

    void SetUp() override {
        // Settings saved by an earlier test would otherwise place the popup or pick its skin in
        // the next one.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTray");
        area = workArea();
        // The pointer away from the corner where popups dock: hovering reveals them.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    }
    void TearDown() override { popup.reset(); }

    void copyShipped(const char* name) const {
        std::filesystem::copy_file(shippedSkins / name, directory.path() / name);
    }

    CPopupDialog& create() {
        // A popup left from before is destroyed here, ahead of the new window's creation. The
        // check below is an EXPECT because ASSERT needs a function that returns void.
        popup = std::make_unique<CPopupDialog>();
        EXPECT_TRUE(popup->Create(IDD_POPUP, nullptr));
        popup->ShowWindow(SW_SHOW);
        pump(50ms);
        return *popup;
    }

    HWND window() const { return popup->GetSafeHwnd(); }

    // A skin with the built-in layout, red labels and green values and no bitmaps.
    void writeInkSkin(int index, bool rightAlign) const {
        // Neither bitmap is ever written, so no bitmap colours mix with the red and green of the
        // texts when the ink is measured.
        directory.write("skin" + std::to_string(index) + ".qbs",
                        std::string("n=Ink\nc=none1.bmp\nf=none2.bmp\na=") +
                            (rightAlign ? "1" : "0") +
                            "\nlf=Arial|0|0|14\nlc=255|0|0\nvf=Arial|0|0|14\nvc=0|255|0\n"
                            "9=58|2|V(in):\n10=95|2\n11=135|2|V(ign):\n12=175|2\n13=58|17|Rails:\n"
                            "14=95|17|135|17|175|17\n15=120|32|Temperature:\n16=150|32\n");
    }

    // Declared first and so destroyed last: the popup is gone before the directory that held its
    // files is removed.
    ScratchDirectory directory;
    RECT area{};
    std::unique_ptr<CPopupDialog> popup;
};

} // namespace

TEST_F(PopupWindow, FirstStartDocksInTheCornerAndWritesNoPosition) {
    copyShipped("battery1.bmp");
    copyShipped("battery2.bmp");
    CPopupDialog& p = create(); // no skin file: the built-in skin
    RECT rect = p.GetWindowRect();
    EXPECT_EQ(rect.right - rect.left, 192);
    EXPECT_EQ(rect.bottom - rect.top, 50);
    EXPECT_EQ(rect.left, area.right - 192);
    EXPECT_EQ(rect.top, area.bottom - 50);
    EXPECT_TRUE(p.m_bDocked);
    EXPECT_TRUE(p.IsWindowVisible());
    EXPECT_EQ(p.GetWindowText(), "ZephraTitle");
    LONG exStyle = GetWindowLongA(window(), GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_LAYERED);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
    // WS_CAPTION already contains the WS_BORDER bit; the result is zero only if neither a border
    // nor a dialog frame is set.
    EXPECT_FALSE(GetWindowLongA(window(), GWL_STYLE) & (WS_CAPTION | WS_BORDER));
    for (const char* key : {"X", "Y", "Skin", "AlwaysOnTop", "Transparency"})
        EXPECT_EQ(setting(key), notStored) << key;
}

// Alpha is the opacity scaled by 255 / 100 with the fraction dropped: 10 gives 25.5 and so 25, 80
// gives 204, and 50 gives 127. Switching the mode off sets the opacity to 0, and switching it on
// brings it to m_nTransparency; both are saved at once.
TEST_F(PopupWindow, LayeredAttributesFollowTheOpacity) {
    store("Transparency", 10);
    CPopupDialog& p = create();
    Layered attributes = layered(window());
    EXPECT_EQ(attributes.key, RGB(255, 0, 255));
    EXPECT_EQ(attributes.alpha, 25);
    EXPECT_EQ(attributes.flags, static_cast<DWORD>(LWA_COLORKEY | LWA_ALPHA));

    p.SetAlwaysOnTop(false);
    EXPECT_EQ(layered(window()).alpha, 0);
    EXPECT_EQ(p.m_nOpacity, 0);
    EXPECT_EQ(setting("AlwaysOnTop"), 0);

    p.m_nTransparency = 80;
    p.SetAlwaysOnTop(true);
    EXPECT_EQ(layered(window()).alpha, 204);
    EXPECT_EQ(setting("AlwaysOnTop"), 1);

    p.SetOpacity(50);
    EXPECT_EQ(layered(window()).alpha, 127);
}

// Follows one fade through its state: m_nTimerId is -1 while no fade runs, m_bRising is true on
// the way up, and m_nOpacity climbs to 100 and returns to 0. The limits of 3 and 5 seconds only
// end the wait for a fade that hangs; they do not pin its speed.
TEST_F(PopupWindow, ModeOffStartsInvisibleAndOneRevealFadesUpAndBack) {
    store("AlwaysOnTop", 0);
    CPopupDialog& p = create();
    EXPECT_EQ(layered(window()).alpha, 0);
    p.Reveal();
    EXPECT_NE(p.m_nTimerId, -1);
    int timer = p.m_nTimerId;
    ASSERT_TRUE(pumpUntil([&] { return p.m_nOpacity >= 40; }, 3s));
    EXPECT_EQ(layered(window()).alpha, p.m_nOpacity * 255 / 100);
    // No message is dispatched between taking the opacity and comparing it, so a difference could
    // only come from the second Reveal().
    int opacity = p.m_nOpacity;
    p.Reveal(); // while rising: nothing changes
    EXPECT_EQ(p.m_nTimerId, timer);
    EXPECT_EQ(p.m_nOpacity, opacity);
    ASSERT_TRUE(pumpUntil([&] { return !p.m_bRising; }, 5s));
    EXPECT_EQ(layered(window()).alpha, 255);
    ASSERT_TRUE(pumpUntil([&] { return p.m_nTimerId == -1; }, 5s));
    EXPECT_EQ(p.m_nOpacity, 0);
    EXPECT_EQ(layered(window()).alpha, 0);
}

TEST_F(PopupWindow, AStoredPositionOutsideTheWorkAreaIsPulledIn) {
    store("X", -50);
    store("Y", 2000);
    CPopupDialog& p = create();
    RECT rect = p.GetWindowRect();
    EXPECT_EQ(rect.left, 0);
    // 2000 lies below the work area, so the popup's bottom edge is laid on the area's bottom,
    // while the left edge goes from -50 to 0.
    EXPECT_EQ(rect.top, area.bottom - p.m_nHeight);
    EXPECT_FALSE(p.m_bDocked);

    p.MoveWindow(-30, -20, p.m_nWidth, p.m_nHeight, true);
    p.Reveal(); // pulls it in again
    rect = p.GetWindowRect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(setting("X"), -50); // saved only by the next drag or skin change
    EXPECT_EQ(setting("Y"), 2000);
}

TEST_F(PopupWindow, DragWithEitherButtonStaysInTheWorkAreaAndSavesAtTheEnd) {
    store("X", 300);
    store("Y", 200);
    CPopupDialog& p = create();
    struct Drag {
        DWORD down, up;
        POINT by;
        POINT expected; // top-left afterwards; -1: the corner
    };
    // The drags build on each other: each starts where the last one ended, and the third puts the
    // popup into the corner that the fourth leaves by one pixel. From (300, 200) the first one
    // ends at (260, 230).
    const Drag drags[] = {
        {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, {-40, 30}, {260, 230}},
        {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, {-2000, -2000}, {0, 0}},
        {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, {3000, 3000}, {-1, -1}},
        {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, {-1, 0}, {-2, -2}},
    };
    for (const Drag& drag : drags) {
        int savedBefore = setting("X");
        RECT before = p.GetWindowRect();
        // The grip matters in the third drag, where the cursor stops in the last column of a
        // screen W wide. The left edge then comes to W - 1 - 100, which for a popup 150 wide is
        // still beyond the corner's W - 150, so the clamp has work to do.
        POINT grip{before.left + 100, before.top + 25};
        mouseAt(grip.x, grip.y);
        mouseAt(grip.x, grip.y, drag.down);
        // With the mouse captured, moves still reach the popup when the cursor gets outside its
        // window.
        EXPECT_EQ(GetCapture(), window());
        for (int step = 1; step <= 4; ++step) {
            // The way is cut by whole-number division: -40 gives -10, -20, -30 and -40, while -1
            // gives 0, 0, 0 and -1. The fourth step covers the full distance in either case.
            mouseAt(grip.x + drag.by.x * step / 4, grip.y + drag.by.y * step / 4);
        }
        EXPECT_EQ(setting("X"), savedBefore); // nothing is saved before the button goes up
        POINT end{grip.x + drag.by.x, grip.y + drag.by.y};
        mouseAt(end.x, end.y, drag.up);
        RECT after = p.GetWindowRect();
        POINT expected = drag.expected;
        if (expected.x == -1)
            expected = {area.right - p.m_nWidth, area.bottom - p.m_nHeight};
        if (expected.x == -2) // one pixel left of the corner
            expected = {area.right - p.m_nWidth - 1, area.bottom - p.m_nHeight};
        EXPECT_EQ(after.left, expected.x);
        EXPECT_EQ(after.top, expected.y);
        EXPECT_EQ(after.right - after.left, p.m_nWidth);
        EXPECT_EQ(setting("X"), expected.x);
        EXPECT_EQ(setting("Y"), expected.y);
        EXPECT_EQ(p.m_bDocked, drag.expected.x == -1);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

// Measures where the ink begins and ends instead of comparing images, with a few columns of slack
// for the blank margin around glyphs. Right-aligned text ends before its position, so V(in): at 58
// has its last ink in columns 52 to 57; left-aligned text starts there, with its first ink in 58
// to 61.
TEST_F(PopupWindow, TextsStandAtTheSkinsPositions) {
    for (bool rightAlign : {true, false}) {
        SCOPED_TRACE(rightAlign);
        writeInkSkin(0, rightAlign);
        CPopupDialog& p = create();
        ASSERT_EQ(p.m_nWidth, 150); // no bitmap: the fallback size
        ASSERT_EQ(p.m_nHeight, 40);
        Drawing drawing(window());
        // First row: label ink up to the label's position, value ink beside the value's.
        std::vector<int> label = drawing.columns(0, Drawing::width, 2, 17, isLabelInk);
        // Stopping at column 100 leaves out the second value, whose position is 175. Rows 2 to 16
        // hold the first line of text, as the next one starts at 17.
        std::vector<int> value = drawing.columns(0, 100, 2, 17, isValueInk);
        ASSERT_FALSE(label.empty());
        ASSERT_FALSE(value.empty());
        if (rightAlign) {
            // "V(in):" ends at 58, its value at 95; nothing of the value beyond.
            EXPECT_LE(drawing.columns(0, 60, 2, 17, isLabelInk).back(), 57);
            EXPECT_GE(drawing.columns(0, 60, 2, 17, isLabelInk).back(), 52);
            EXPECT_LE(value.back(), 94);
            EXPECT_GE(value.back(), 89);
        } else {
            // Everything starts at its position: the value at 95, the label at 58.
            EXPECT_GE(label.front(), 58);
            EXPECT_LE(label.front(), 61);
            EXPECT_TRUE(value.empty() || value.front() >= 95);
            std::vector<int> vin = drawing.columns(95, 135, 2, 17, isValueInk);
            ASSERT_FALSE(vin.empty());
            EXPECT_LE(vin.front(), 98);
        }
        // Rows: nothing above row 2 and nothing below the temperature row.
        EXPECT_TRUE(drawing.columns(0, Drawing::width, 0, 2, isValueInk).empty());
        EXPECT_TRUE(drawing.columns(0, Drawing::width, 0, 2, isLabelInk).empty());
        EXPECT_FALSE(drawing.columns(0, Drawing::width, 32, 46, isValueInk).empty());
        EXPECT_TRUE(drawing.columns(0, Drawing::width, 50, Drawing::height, isValueInk).empty());
        // Window and settings go before the next pass, so the other alignment starts like a new
        // test; the skin file is simply overwritten.
        popup.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTray");
    }
}

TEST_F(PopupWindow, BackgroundFollowsTheDockedState) {
    copyShipped("battery1.bmp");
    copyShipped("battery2.bmp");
    CPopupDialog& p = create();
    ASSERT_TRUE(p.m_bDocked);
    // at() gives red in the high byte, so 0x0D2B22 is red 13, green 43 and blue 34. The temporary
    // Drawing lives to the end of the statement, and the pixel is copied out of it.
    uint32_t docked = Drawing(window()).at(100, 45);
    EXPECT_EQ(docked, 0x0D2B22u) << std::hex << docked; // lower body of battery1.bmp
    EXPECT_EQ(Drawing(window()).at(0, 0), 0xFF00FFu);   // the key colour outside the shape

    RECT rect{100, 100, 100 + p.m_nWidth, 100 + p.m_nHeight};
    p.MoveWindow(rect.left, rect.top, p.m_nWidth, p.m_nHeight, true);
    p.StorePosition(false);
    EXPECT_FALSE(p.m_bDocked);
    uint32_t floating = Drawing(window()).at(100, 45);
    EXPECT_EQ(floating, 0x101632u) << std::hex << floating; // lower body of battery2.bmp
}

// A skin change keeps a docked popup docked and a floating one at its place as far as the new size
// allows. Loading at creation stores the skin number but no position; a later change saves both.
TEST_F(PopupWindow, SkinChangesFitTheWindowAndSaveItsPosition) {
    copyShipped("skin0.qbs");
    copyShipped("skin1.qbs");
    for (const char* bitmap :
         {"classic1.bmp", "classic2.bmp", "battery1.bmp", "battery2.bmp", "lcd1.bmp", "lcd2.bmp"})
        copyShipped(bitmap);
    CPopupDialog& p = create();
    EXPECT_EQ(setting("Skin"), 0);
    EXPECT_EQ(setting("X"), notStored);
    EXPECT_EQ(p.m_nWidth, 212); // Classic

    EXPECT_TRUE(p.LoadSkin(1)); // docked: back into the corner at the new size
    RECT rect = p.GetWindowRect();
    EXPECT_EQ(rect.right - rect.left, 210);
    EXPECT_EQ(rect.bottom - rect.top, 58);
    EXPECT_EQ(rect.left, area.right - 210);
    EXPECT_EQ(rect.top, area.bottom - 58);
    EXPECT_EQ(setting("Skin"), 1);
    EXPECT_EQ(setting("X"), rect.left);
    EXPECT_EQ(setting("Y"), rect.top);
    EXPECT_FALSE(p.m_bRightAlign);

    // A failed load still changes the popup, which gets the built-in layout and its width of 192,
    // yet the stored number stays 1, so the earlier choice is kept.
    EXPECT_FALSE(p.LoadSkin(7)); // no such file: the built-in skin
    EXPECT_EQ(setting("Skin"), 1);
    EXPECT_TRUE(p.m_bRightAlign);
    rect = p.GetWindowRect();
    EXPECT_EQ(rect.right - rect.left, 192);
    EXPECT_TRUE(p.m_bDocked);

    // At 10 from the top the popup touches the right edge without being in the corner. Growing
    // from 192 to 210 would put 18 columns outside, so x drops by 18 while y stays 10.
    p.MoveWindow(area.right - 192, 10, 192, 50, true); // floating at the right edge
    p.StorePosition(false);
    EXPECT_TRUE(p.LoadSkin(1)); // wider: pulled in from the right edge
    rect = p.GetWindowRect();
    EXPECT_EQ(rect.left, area.right - 210);
    EXPECT_EQ(rect.top, 10);
    EXPECT_FALSE(p.m_bDocked);
    EXPECT_EQ(setting("X"), area.right - 210);
    EXPECT_EQ(setting("Y"), 10);
}

TEST_F(PopupWindow, EscapeAndEnterHideThePopup) {
    for (BYTE key : {VK_ESCAPE, VK_RETURN}) {
        CPopupDialog& p = create();
        // Injected keys go to the window that has the focus, so the popup has to be in the
        // foreground before they are sent.
        SetForegroundWindow(window());
        SetFocus(window());
        pump(50ms);
        ASSERT_TRUE(p.IsWindowVisible());
        keybd_event(key, 0, 0, 0);
        keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
        EXPECT_TRUE(pumpUntil([&] { return !p.IsWindowVisible(); }, 1s)) << int(key);
        EXPECT_NE(window(), nullptr); // hidden, not destroyed
        popup.reset();
    }
    // The commands a dialog loop makes of the two keys do the same.
    for (WORD command : {IDOK, IDCANCEL}) {
        CPopupDialog& p = create();
        p.SendMessage(WM_COMMAND, MAKEWPARAM(command, BN_CLICKED));
        EXPECT_FALSE(p.IsWindowVisible()) << command;
        EXPECT_NE(window(), nullptr);
        popup.reset();
    }
}

TEST_F(PopupWindow, HostileSettingsLeaveAUsablePopupInTheWorkArea) {
    struct Settings {
        int transparency, alwaysOnTop, x, y, skin;
        int restingOpacity; // 0 and less read as 50, more than 100 as 100
    };
    // The first row rests at 50 and so at alpha 50 * 255 / 100 = 127; the other two are held at
    // 100 and rest at 255.
    for (Settings s :
         {Settings{-5, -5, -5, -5, -5, 50}, Settings{5000, 5000, 5000, 5000, 5000, 100},
          Settings{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, 100}}) {
        store("Transparency", s.transparency);
        store("AlwaysOnTop", s.alwaysOnTop);
        store("X", s.x);
        store("Y", s.y);
        store("Skin", s.skin);
        CPopupDialog& p = create();
        // A fade may still be running after creation; the resting opacity can be read only once no
        // timer is left.
        ASSERT_TRUE(pumpUntil([&] { return p.m_nTimerId == -1; }, 10s));
        RECT rect = p.GetWindowRect();
        EXPECT_GE(rect.left, area.left) << s.x;
        EXPECT_GE(rect.top, area.top) << s.y;
        EXPECT_LE(rect.right, area.right) << s.x;
        EXPECT_LE(rect.bottom, area.bottom) << s.y;
        EXPECT_EQ(p.m_nTransparency, s.restingOpacity);
        EXPECT_TRUE(p.m_bAlwaysOnTop); // any non-zero flag is on
        EXPECT_EQ(layered(window()).alpha, s.restingOpacity * 255 / 100);
        EXPECT_EQ(setting("Skin"), s.skin); // no such file: nothing written

        p.Reveal(); // usable: fades up and back to its resting opacity
        ASSERT_TRUE(pumpUntil([&] { return p.m_nTimerId == -1; }, 10s));
        EXPECT_EQ(layered(window()).alpha, s.restingOpacity * 255 / 100);
        popup.reset();
    }
}

TEST_F(PopupWindow, SkinBitmapsThatAreNotBitmaps) {
    // A text file, a directory and a missing file in place of the bitmaps:
    // the skin itself is complete, so it loads at the fallback size.
    directory.write("text.bmp", "not a bitmap\n");
    std::filesystem::create_directory(directory.path() / "folder.bmp");
    const std::string rest = "lf=Arial|0|0|14\nlc=255|0|0\nvf=Arial|0|0|14\nvc=0|255|0\n"
                             "9=58|2|V(in):\n10=95|2\n11=135|2|V(ign):\n12=175|2\n"
                             "13=58|17|Rails:\n14=95|17|135|17|175|17\n"
                             "15=120|32|Temperature:\n16=150|32\n";
    // Skin 3 names a text file and a directory, skin 4 a missing file and the same directory, and
    // both share the rest of a complete skin file.
    directory.write("skin3.qbs", "n=Text\nc=text.bmp\nf=folder.bmp\na=1\n" + rest);
    directory.write("skin4.qbs", "n=Gone\nc=missing.bmp\nf=folder.bmp\na=1\n" + rest);
    CPopupDialog& p = create();
    for (int skin : {3, 4}) {
        EXPECT_TRUE(p.LoadSkin(skin)) << skin;
        EXPECT_EQ(setting("Skin"), skin);
        EXPECT_EQ(p.m_hbmCorner, nullptr);
        EXPECT_EQ(p.m_hbmFloating, nullptr);
        RECT rect = p.GetWindowRect();
        EXPECT_EQ(rect.right - rect.left, 150);
        EXPECT_EQ(rect.bottom - rect.top, 40);
        // Invalidate() only marks the window; the painting itself happens in the pump.
        p.Invalidate();
        pump(50ms); // painting without bitmaps must not fail
        EXPECT_TRUE(p.IsWindowVisible());
    }
}
