/*
 * Tests the properties dialog by really running it: steps handed to whileModal run inside DoModal,
 * copy texts, colours and pixels into locals and end the dialog with a cancel click, and what they
 * copied is compared after DoModal has returned. The values shown come from a recording library,
 * reset before each test's first dialog is constructed, which also lists the calls made to it. The
 * link is checked both by the colours its parent hands out and by the pixels it paints itself.
 */
#include "CPropertiesDlg.h"
#include "ModalDriver.h"
#include "RecordingZephraLib.h"
#include "ZephraTrayRes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string folderOfThisProgram() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    folder.erase(folder.find_last_of('\\') + 1);
    return folder;
}

// What the link asks its parent to paint with.
struct LinkColours {
    HBRUSH brush;
    COLORREF text;
    bool underlined;
};

// Sends the dialog the message a static control sends its parent before painting, with a memory DC
// in place of the real one. The brush comes back as the result, while text colour and font are
// left on the DC, so both must be read before it is deleted.
LinkColours linkColours(HWND dialog, HWND link) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    LinkColours colours{};
    colours.brush = reinterpret_cast<HBRUSH>(::SendMessageA(
        dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link)));
    colours.text = ::GetTextColor(dc);
    LOGFONTA font{};
    ::GetObjectA(::GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
    colours.underlined = font.lfUnderline != 0;
    ::DeleteDC(dc);
    return colours;
}

// The link as it paints itself: true when one row of its blue text pixels
// runs across most of the text's width, an underline.
bool paintsUnderlined(HWND link) {
    RECT client{};
    ::GetClientRect(link, &client);
    const int width = client.right, height = client.bottom;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen's DC: a new memory DC starts out with a monochrome bitmap, and a bitmap
    // compatible with that would lose the blue.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    // The old bitmap is kept to be selected again at the end, since a bitmap can't be deleted
    // while a DC holds it.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::PatBlt(dc, 0, 0, width, height, WHITENESS);
    ::SendMessageA(link, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // These starting values make right > left fail when no blue pixel is found, so a blank link
    // counts as not underlined.
    int left = width, right = -1, longestRun = 0;
    for (int y = 0; y < height; ++y) {
        int run = 0;
        for (int x = 0; x < width; ++x) {
            const bool blue = ::GetPixel(dc, x, y) == RGB(0, 0, 255);
            if (blue) {
                left = x < left ? x : left;
                right = x > right ? x : right;
            }
            // Any other pixel ends the run, so the gaps between letters keep ordinary text rows
            // short.
            run = blue ? run + 1 : 0;
            longestRun = run > longestRun ? run : longestRun;
        }
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    // At least 80 percent in whole numbers: blue from x = 10 to 109 spans 100 pixels and needs a
    // run of 80.
    return right > left && longestRun * 10 >= (right - left + 1) * 8;
}

constexpr COLORREF blue = RGB(0, 0, 255);
constexpr COLORREF purple = RGB(128, 0, 128);

} // namespace

TEST(PropertiesDlg, ShowsVersionAndModeReadOnceMinorFirst) {
    // Minor 10 must show as 1.10, not 1.1, and 255 must not turn negative, as it would through a
    // signed char.
    const struct {
        unsigned char major, minor, mode;
        const char* firmware;
        const char* modeText;
    } cases[] = {{1, 5, 3, "1.5", "3"}, {1, 10, 0, "1.10", "0"}, {255, 0, 255, "255.0", "255"}};
    for (const auto& c : cases) {
        RecordingValues values;
        values.versionMajor = c.major;
        values.versionMinor = c.minor;
        values.mode = c.mode;
        recordingReset(values);
        CPropertiesDlg dialog;
        // Compared before DoModal, so the constructor alone must have made these calls, in this
        // order.
        EXPECT_EQ(
            recordingCalls(),
            (std::vector<std::string>{"getZephraVerMinor", "getZephraVerMajor", "getZephraMode"}));
        std::string firmware, mode;
        // Set up before DoModal, which blocks until the steps end the dialog. The steps capture
        // locals by reference, which works because DoModal returns within the same scope.
        whileModal([&] {
            firmware = dialog.GetDlgItemText(IDC_FIRMWARE);
            mode = dialog.GetDlgItemText(IDC_MODE);
            clickButton(dialog.m_hWnd, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(firmware, c.firmware);
        EXPECT_EQ(mode, c.modeText);
        EXPECT_EQ(recordingCalls().size(), 3u); // nothing more while it was open
    }
}

TEST(PropertiesDlg, LinkShowsTheMakersAddressAsABlueUnderlinedLink) {
    recordingReset({});
    CPropertiesDlg dialog;
    std::string text;
    LinkColours colours{};
    LRESULT hit = 0;
    bool underlinedOnScreen = false;
    bool cursorSet = false;
    HCURSOR cursor = nullptr;
    whileModal([&] {
        HWND link = dialog.GetDlgItem(IDC_LINK);
        text = dialog.GetDlgItemText(IDC_LINK);
        colours = linkColours(dialog.m_hWnd, link);
        underlinedOnScreen = paintsUnderlined(link);
        // A plain static control answers HTTRANSPARENT here and the mouse messages go past it;
        // only with HTCLIENT can the link be clicked.
        hit = ::SendMessageA(link, WM_NCHITTEST, 0, 0);
        // A nonzero result says the link set the cursor itself, so it is read right after, before
        // other messages can change it.
        cursorSet = ::SendMessageA(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link),
                                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) != 0;
        cursor = ::GetCursor();
        clickButton(dialog.m_hWnd, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(text, ZEPHRA_MAKER_ADDRESS);
    // Stock objects and system cursors are shared, so handles can be compared directly, here and
    // for the cursor below.
    EXPECT_EQ(colours.brush, ::GetStockObject(HOLLOW_BRUSH));
    EXPECT_EQ(colours.text, blue);
    EXPECT_TRUE(colours.underlined);
    EXPECT_TRUE(underlinedOnScreen);
    EXPECT_EQ(hit, HTCLIENT);
    EXPECT_TRUE(cursorSet);
    EXPECT_EQ(cursor, ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)));
}

TEST(PropertiesDlg, LinkTurnsPurpleOnlyAfterASuccessfulOpen) {
    const std::string target = folderOfThisProgram() + "tray_link_target.exe";
    // The target leaves its mark in its own folder, which is this one. A mark from an earlier run
    // would end the wait below at once, so it is deleted first.
    const std::string mark = folderOfThisProgram() + "link-opened.txt";
    ::DeleteFileA(mark.c_str());
    recordingReset({});

    // A failed open: beeps, stays blue.
    {
        CPropertiesDlg dialog;
        COLORREF after = 0;
        std::string tried;
        whileModal([&] {
            // The link's text is replaced with a path that can't be opened, then the button press
            // is sent rather than posted, so the link has handled it before its colour is read.
            HWND link = dialog.GetDlgItem(IDC_LINK);
            ::SetWindowTextA(link, "C:\\no such folder\\nothing.zephra");
            ::SendMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            after = linkColours(dialog.m_hWnd, link).text;
            tried = dialog.m_link.m_strLink;
            clickButton(dialog.m_hWnd, IDCANCEL);
        });
        dialog.DoModal();
        EXPECT_EQ(after, blue);
        // No string resource for the control: the last try was the text again.
        EXPECT_EQ(tried, "C:\\no such folder\\nothing.zephra");
    }
    // A successful open: the shell runs the target, the link turns purple,
    // and the next click opens it straight from the remembered link.
    {
        CPropertiesDlg dialog;
        COLORREF after = 0;
        std::string remembered;
        whileModal([&] {
            HWND link = dialog.GetDlgItem(IDC_LINK);
            ::SetWindowTextA(link, target.c_str());
            ::SendMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            after = linkColours(dialog.m_hWnd, link).text;
            remembered = dialog.m_link.m_strLink;
            clickButton(dialog.m_hWnd, IDCANCEL);
        });
        dialog.DoModal();
        EXPECT_EQ(after, purple);
        EXPECT_EQ(remembered, target);
        // The target runs as a process of its own and may write its mark after the dialog has
        // closed. The loop looks up to 100 times, 50 ms apart, so it gives up after about five
        // seconds.
        bool ran = false;
        for (int i = 0; i < 100 && !ran; ++i) {
            ran = ::GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
            ::Sleep(50);
        }
        EXPECT_TRUE(ran);
        ::DeleteFileA(mark.c_str());
    }
    // Every opening starts blue again.
    {
        // Comes after a dialog whose link turned purple, so a colour shared between dialog objects
        // would show up here.
        CPropertiesDlg dialog;
        COLORREF before = 0;
        whileModal([&] {
            before = linkColours(dialog.m_hWnd, dialog.GetDlgItem(IDC_LINK)).text;
            clickButton(dialog.m_hWnd, IDCANCEL);
        });
        dialog.DoModal();
        EXPECT_EQ(before, blue);
    }
}
