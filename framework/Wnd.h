#pragma once

#include <windows.h>

#include <string>

// A window object over a window handle. It either only refers to a window
// (Attach) or routes the window's messages through its virtual WindowProc
// (SubclassWindow; dialogs do that when they initialise). A routed window's
// messages are dispatched to the On... handlers below; what a handler leaves
// alone goes to Default(), the window's previous procedure.
class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();

    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Refers to a window without routing its messages.
    void Attach(HWND hWnd);
    HWND Detach();
    // Routes the window's messages through this object until the window is
    // destroyed or UnsubclassWindow is called. False if it is routed already.
    bool SubclassWindow(HWND hWnd);
    bool SubclassDlgItem(int id, const CWnd& parent);
    HWND UnsubclassWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const;
    int GetDlgCtrlID() const;

    void SetWindowText(const char* text);
    std::string GetWindowText() const;
    void SetDlgItemText(int id, const char* text);
    std::string GetDlgItemText(int id) const;

    bool EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    bool ShowWindow(int command);
    bool IsWindowVisible() const;
    bool IsIconic() const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // The id the platform returns (0 on failure); timers end with the window.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    bool KillTimer(UINT_PTR id);

    RECT GetWindowRect() const;
    RECT GetClientRect() const;
    bool MoveWindow(int x, int y, int width, int height, bool repaint = true);
    bool SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    void Invalidate(bool erase = true);

    HICON SetIcon(HICON icon, bool big);
    HMENU GetSystemMenu(bool revert) const;

    virtual bool DestroyWindow();

    HWND m_hWnd = nullptr;

protected:
    // Every routed message comes here first. The default dispatches the
    // handled kinds to the On... handlers and gives the rest to DefWindowProc.
    // Override it to see any other message; call the base for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled (the thread's record).
    LRESULT Default();
    // The window's previous procedure, or the system default.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // WM_COMMAND; true when handled, else the message gets default processing.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnPaint();
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual HCURSOR OnQueryDragIcon();
    virtual void OnDestroy();
    // After the window's last message; the handle is already cleared. Objects
    // that delete themselves when their window goes do it here.
    virtual void PostNcDestroy() {}

private:
    static LRESULT CALLBACK RoutingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC superProc_ = nullptr;
};
