#pragma once

#include "Wnd.h"

#include <string>

// A static text control that works as a hyperlink: drawn underlined in blue
// (purple once opened), with the hand cursor, and a click opens m_strLink,
// else the control's text, else the string resource with the control's id.
class CStaticLink : public CWnd {
public:
    CStaticLink() = default;

    // The parent's WM_CTLCOLORSTATIC for this control, reflected to it: the
    // brush to paint with, or null for the default colouring.
    HBRUSH CtlColor(HDC dc);

    std::string m_strLink;
    COLORREF m_crText = RGB(0, 0, 255);
    HFONT m_font = nullptr;
    bool m_bDeleteOnDestroy = false;

    ~CStaticLink() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void OnClick();
};

// Opens a text (a web address, a file) with the user's default handler; true
// when the shell accepted it.
bool OpenWithShell(const std::string& text);
