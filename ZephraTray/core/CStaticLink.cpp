/*
 * Makes a static text control behave as a link. The parent has to pass its colour request to
 * CtlColor, which creates the underlined font on first use and sets the current text colour. A
 * click that opens a target changes that colour and repaints, so the next colour request draws the
 * link as visited.
 */
#include "CStaticLink.h"

#include "WinApp.h"

#include <shellapi.h>

namespace {

constexpr COLORREF visitedColour = RGB(128, 0, 128);

// The system's hand cursor, loaded once for the process; null if missing.
HCURSOR handCursor() {
    static const HCURSOR cursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)); // IDC_HAND
    return cursor;
}

} // namespace

bool OpenWithShell(const std::string& text) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteA(nullptr, "open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with a value above 32; lower values are error codes, such as 2
    // for a file not found.
    return result > 32;
}

CStaticLink::~CStaticLink() {
    if (m_font != nullptr)
        ::DeleteObject(m_font);
}

HBRUSH CStaticLink::CtlColor(HDC dc) {
    // The low byte of the style holds the control's type. SS_LEFT, SS_CENTER and SS_RIGHT are 0, 1
    // and 2, so a higher type such as SS_ICON, 3, keeps the default colouring.
    const LONG staticType = ::GetWindowLongA(m_hWnd, GWL_STYLE) & 0xFF;
    if (staticType > SS_RIGHT)
        return nullptr;
    if (m_font == nullptr) {
        auto current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
        if (current == nullptr)
            current = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
        LOGFONTA description{};
        if (::GetObjectA(current, sizeof description, &description) != 0) {
            description.lfUnderline = TRUE;
            m_font = ::CreateFontIndirectA(&description);
            // Some static controls select their own font after asking for
            // the colours; as the control's font it is underlined there too.
            if (m_font != nullptr)
                SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        }
    }
    if (m_font != nullptr)
        ::SelectObject(dc, m_font);
    ::SetTextColor(dc, m_crText);
    ::SetBkMode(dc, TRANSPARENT);
    // The hollow brush paints nothing, and being a stock object it needs no deleting.
    return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
}

LRESULT CStaticLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCHITTEST:
        // A static control lets clicks through to its parent; this one takes them.
        return HTCLIENT;
    case WM_SETCURSOR:
        if (HCURSOR cursor = handCursor()) {
            ::SetCursor(cursor);
            // TRUE ends the processing, otherwise the default handling would set the arrow again.
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        OnClick();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// Tries the targets in turn and keeps each fallback in m_strLink, so a later click starts with the
// one reached last.
void CStaticLink::OnClick() {
    bool opened = !m_strLink.empty() && OpenWithShell(m_strLink);
    if (!opened) {
        m_strLink = GetWindowText();
        opened = !m_strLink.empty() && OpenWithShell(m_strLink);
    }
    if (!opened) {
        const std::string fromResource = AfxLoadString(static_cast<UINT>(GetDlgCtrlID()));
        if (!fromResource.empty())
            m_strLink = fromResource;
        opened = !m_strLink.empty() && OpenWithShell(m_strLink);
    }
    if (!opened) {
        ::MessageBeep(MB_OK);
        return;
    }
    m_crText = visitedColour;
    Invalidate(true);
}

void CStaticLink::PostNcDestroy() {
    // Valid only for an object created with new; one that is a dialog's member must leave the flag
    // false.
    if (m_bDeleteOnDestroy)
        delete this;
}
