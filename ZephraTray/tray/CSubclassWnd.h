#pragma once

#include <windows.h>

// A hook that sees every message sent to a window before the window's own
// procedure does, and passes it on. Any number of hooks can sit on one
// window; they form a chain, newest first, and the window's own procedure
// comes last. While a window has hooks its procedure is HookedWindowProc.
class CSubclassWnd {
public:
    CSubclassWnd() = default;
    virtual ~CSubclassWnd();

    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // Hooks the window (this hook must not be attached already); null
    // unhooks. Always true.
    bool AttachTo(HWND hWnd);
    bool IsHooked() const { return m_hWnd != nullptr; }

    // Sees one message. The base passes it on: to the next older hook, or to
    // the window's own procedure. Overrides do their work and then call it.
    virtual LRESULT ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    WNDPROC m_pfnOldWndProc = nullptr;
    CSubclassWnd* m_pNext = nullptr;
};

// The window procedure of every hooked window.
LRESULT CALLBACK HookedWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
