#include "CTrayIcon.h"

#include "VoltageText.h"
#include "WinApp.h"
#include "ZephraTrayRes.h"

#include <cstring>
#include <string>

namespace {

constexpr int imageSize = 16;
// The voltage is written from here, in at most the width left of the image.
constexpr int textLeft = 1;
constexpr int textTop = 7;
constexpr int textWidth = imageSize - textLeft;

// The record in the layout that ends before the balloon icon: 504 bytes in a
// 32-bit program, the same fields with 64-bit handles in a 64-bit one.
constexpr DWORD notifyDataSize = NOTIFYICONDATAA_V3_SIZE;
static_assert(sizeof(void*) != 4 || notifyDataSize == 504);

// The window at the end of the chain of parents (for child windows) and
// owners (for the others).
HWND topLevelParent(HWND hWnd) {
    HWND top = hWnd;
    while (top != nullptr) {
        const bool child = (::GetWindowLongA(top, GWL_STYLE) & WS_CHILD) != 0;
        HWND next = child ? ::GetParent(top) : ::GetWindow(top, GW_OWNER);
        if (next == nullptr)
            break;
        top = next;
    }
    return top;
}

// How wide the text is in the font selected into dc.
int textExtent(HDC dc, const std::string& text) {
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

} // namespace

CTrayIcon::CTrayIcon() : m_hookNotifyWindow(this), m_hookTopWindow(this) {
    for (float& key : m_fCacheVoltage)
        key = -1.0f;
    LOGFONTA font{};
    font.lfHeight = 10;
    std::strcpy(font.lfFaceName, "Arial");
    m_font = ::CreateFontIndirectA(&font);
    std::memset(&m_notifyData, 0, sizeof m_notifyData);
    m_notifyData.cbSize = notifyDataSize;
    m_notifyData.uID = ZEPHRA_TRAY_ICON_ID;
    LoadTip(IDS_TRAYTIP_INITIAL);
}

CTrayIcon::~CTrayIcon() {
    ShowImage(nullptr);
    for (HICON& image : m_hCacheImage) {
        if (image != nullptr)
            ::DestroyIcon(image);
        image = nullptr;
    }
    if (m_hBaseImage != nullptr)
        ::DestroyIcon(m_hBaseImage);
    m_hookTopWindow.AttachTo(nullptr);
    m_hookNotifyWindow.AttachTo(nullptr);
    for (auto& [width, font] : m_narrowedFonts)
        ::DeleteObject(font);
    if (m_font != nullptr)
        ::DeleteObject(m_font);
}

void CTrayIcon::AttachNotifyWindow(HWND hWnd) {
    m_notifyData.hWnd = hWnd;
    m_notifyData.uCallbackMessage = ZEPHRA_TRAY_CALLBACK;
    HWND top = topLevelParent(hWnd);
    // A hook is attached to one window at a time.
    m_hookNotifyWindow.AttachTo(nullptr);
    m_hookTopWindow.AttachTo(nullptr);
    m_hookNotifyWindow.AttachTo(hWnd);
    if (top != nullptr && top != hWnd)
        m_hookTopWindow.AttachTo(top);
}

void CTrayIcon::LoadTip(UINT stringId) {
    const std::string tip = AfxLoadString(stringId);
    const size_t length =
        tip.size() < sizeof m_notifyData.szTip - 1 ? tip.size() : sizeof m_notifyData.szTip - 1;
    std::memcpy(m_notifyData.szTip, tip.data(), length);
    m_notifyData.szTip[length] = '\0';
}

void CTrayIcon::SetBaseImage(HICON image) {
    if (m_hBaseImage != nullptr)
        ::DestroyIcon(m_hBaseImage);
    m_hBaseImage = image != nullptr ? ::CopyIcon(image) : nullptr;
}

bool CTrayIcon::ShowImage(HICON image) {
    m_notifyData.uFlags = 0;
    DWORD message;
    if (image != nullptr) {
        message = m_notifyData.hIcon == nullptr ? NIM_ADD : NIM_MODIFY;
        m_notifyData.hIcon = image;
        m_notifyData.uFlags |= NIF_ICON;
    } else {
        if (m_notifyData.hIcon == nullptr)
            return true;
        message = NIM_DELETE;
    }
    if (m_notifyData.szTip[0] != '\0')
        m_notifyData.uFlags |= NIF_TIP;
    if (m_notifyData.uCallbackMessage != 0 && m_notifyData.hWnd != nullptr)
        m_notifyData.uFlags |= NIF_MESSAGE;
    const bool done = ::Shell_NotifyIconA(message, &m_notifyData) != FALSE;
    // A modify fails while the taskbar is away (Explorer restarting): the
    // image is kept, so that "TaskbarCreated" puts the icon back with it.
    if (message == NIM_DELETE || (message == NIM_ADD && !done))
        m_notifyData.hIcon = nullptr;
    return done;
}

void CTrayIcon::ShowVoltage(float volts) {
    if (m_notifyData.hIcon == nullptr)
        return;
    ICONINFO info{};
    if (!::GetIconInfo(m_notifyData.hIcon, &info))
        return;
    if (info.hbmMask != nullptr)
        ::DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr)
        ::DeleteObject(info.hbmColor);

    bool filled[voltageCacheSize];
    for (int i = 0; i < voltageCacheSize; ++i)
        filled[i] = m_hCacheImage[i] != nullptr;
    const VoltageCacheChoice choice = chooseVoltageCacheEntry(m_fCacheVoltage, filled, volts);
    if (choice.hit) {
        ShowImage(m_hCacheImage[choice.entry]);
        return;
    }
    ShowImage(RenderVoltageImage(choice.entry, volts));
}

HICON CTrayIcon::RenderVoltageImage(int entry, float volts) {
    HDC screen = ::GetDC(nullptr);
    if (screen == nullptr)
        return nullptr;
    HDC colourDc = ::CreateCompatibleDC(screen);
    HDC maskDc = ::CreateCompatibleDC(screen);
    HBITMAP colour = ::CreateCompatibleBitmap(screen, imageSize, imageSize);
    ::ReleaseDC(nullptr, screen);
    // A fresh memory context holds a monochrome bitmap, so this one is too.
    HBITMAP mask =
        maskDc != nullptr ? ::CreateCompatibleBitmap(maskDc, imageSize, imageSize) : nullptr;
    HICON image = nullptr;
    if (colourDc != nullptr && maskDc != nullptr && colour != nullptr && mask != nullptr) {
        HGDIOBJ oldColour = ::SelectObject(colourDc, colour);
        HGDIOBJ oldMask = ::SelectObject(maskDc, mask);
        // Where the mask lets the screen through, the colour image must be
        // black (a white one would invert the screen there): the base image's
        // transparent corners stay transparent.
        ::BitBlt(colourDc, 0, 0, imageSize, imageSize, nullptr, 0, 0, BLACKNESS);
        ::BitBlt(maskDc, 0, 0, imageSize, imageSize, nullptr, 0, 0, WHITENESS);
        ::DrawIconEx(colourDc, 0, 0, m_hBaseImage, imageSize, imageSize, 0, nullptr, DI_NORMAL);
        ::DrawIconEx(maskDc, 0, 0, m_hBaseImage, imageSize, imageSize, 0, nullptr, DI_NORMAL);

        // 10-pixel Arial is wider than the image for most readings ("13.7"
        // would lose its last digit); those are drawn in a narrowed Arial.
        const std::string text = trayVoltageText(volts);
        HFONT font = FontFor(colourDc, text);
        HGDIOBJ oldFont = font != nullptr ? ::SelectObject(colourDc, font) : nullptr;
        ::SetTextColor(colourDc, RGB(0, 0, 0));
        ::SetBkMode(colourDc, TRANSPARENT);
        ::TextOutA(colourDc, textLeft, textTop, text.c_str(), static_cast<int>(text.size()));
        if (oldFont != nullptr)
            ::SelectObject(colourDc, oldFont);

        ::SelectObject(colourDc, oldColour);
        ::SelectObject(maskDc, oldMask);
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = colour;
        image = ::CreateIconIndirect(&info);

        if (m_hCacheImage[entry] != nullptr)
            ::DestroyIcon(m_hCacheImage[entry]);
        m_fCacheVoltage[entry] = volts;
        m_hCacheImage[entry] = image;
    }
    if (colour != nullptr)
        ::DeleteObject(colour);
    if (mask != nullptr)
        ::DeleteObject(mask);
    if (colourDc != nullptr)
        ::DeleteDC(colourDc);
    if (maskDc != nullptr)
        ::DeleteDC(maskDc);
    return image;
}

HFONT CTrayIcon::FontFor(HDC dc, const std::string& text) {
    if (m_font == nullptr)
        return nullptr;
    auto known = m_textWidths.find(text);
    if (known != m_textWidths.end())
        return known->second == 0 ? m_font : NarrowedFont(known->second);
    LONG needed = 0;
    HGDIOBJ previous = ::SelectObject(dc, m_font);
    TEXTMETRICA metrics{};
    const bool measured = ::GetTextMetricsA(dc, &metrics) != FALSE;
    const bool fits = textExtent(dc, text) <= textWidth;
    for (LONG average = metrics.tmAveCharWidth - 1; measured && !fits && average >= 1; --average) {
        HFONT narrower = NarrowedFont(average);
        if (narrower == nullptr)
            break;
        ::SelectObject(dc, narrower);
        if (textExtent(dc, text) <= textWidth) {
            needed = average;
            break;
        }
    }
    ::SelectObject(dc, previous);
    m_textWidths[text] = needed;
    return needed == 0 ? m_font : NarrowedFont(needed);
}

HFONT CTrayIcon::NarrowedFont(LONG averageWidth) {
    auto known = m_narrowedFonts.find(averageWidth);
    if (known != m_narrowedFonts.end())
        return known->second;
    LOGFONTA description{};
    if (::GetObjectA(m_font, sizeof description, &description) == 0)
        return nullptr;
    description.lfWidth = averageWidth;
    HFONT font = ::CreateFontIndirectA(&description);
    if (font != nullptr)
        m_narrowedFonts[averageWidth] = font;
    return font;
}

LRESULT CTrayIcon::HandleNotifyEvent(WPARAM id, LPARAM event) {
    if (static_cast<UINT>(id) != m_notifyData.uID)
        return 0;
    if (event != WM_RBUTTONUP && event != WM_LBUTTONDBLCLK)
        return 0;
    HMENU menu = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_notifyData.uID));
    if (menu == nullptr)
        return 0;
    HMENU popup = ::GetSubMenu(menu, 0);
    if (popup == nullptr) {
        ::DestroyMenu(menu);
        return 0;
    }
    const bool alwaysOnTop = m_pbAlwaysOnTop != nullptr && *m_pbAlwaysOnTop;
    ::CheckMenuItem(popup, ID_TRAY_ALWAYSONTOP,
                    MF_BYCOMMAND | (alwaysOnTop ? MF_CHECKED : MF_UNCHECKED));
    HWND window = m_notifyData.hWnd;
    if (event == WM_RBUTTONUP) {
        ::SetMenuDefaultItem(popup, 0, TRUE);
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::SetForegroundWindow(window);
        ::TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, window, nullptr);
        ::PostMessageA(window, WM_NULL, 0, 0);
    } else {
        ::SendMessageA(window, WM_COMMAND, ::GetMenuItemID(popup, 0), 0);
    }
    ::DestroyMenu(menu);
    return 1;
}

LRESULT CTrayIcon::HandleTaskbarRestart() {
    HICON image = m_notifyData.hIcon;
    m_notifyData.hIcon = nullptr;
    if (image != nullptr && !ShowImage(image)) {
        // Both hooked windows receive the broadcast, so the first arrival may
        // have put the icon back already and this add fails on the icon that
        // is there: update that icon instead of giving it up.
        m_notifyData.hIcon = image;
        ShowImage(image);
    }
    return 0;
}
