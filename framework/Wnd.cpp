#include "Wnd.h"

#include "CurrentMessage.h"

#include <mutex>
#include <unordered_map>

namespace {
// Leads from a routed window to its object. Kept in the process rather than
// as a window property, which costs a trip to the window manager on every
// message under some systems.
class RoutedWindows {
public:
    CWnd* find(HWND hWnd) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = objects_.find(hWnd);
        return found != objects_.end() ? found->second : nullptr;
    }
    bool add(HWND hWnd, CWnd* object) {
        std::lock_guard<std::mutex> guard(mutex_);
        return objects_.emplace(hWnd, object).second;
    }
    void remove(HWND hWnd) {
        std::lock_guard<std::mutex> guard(mutex_);
        objects_.erase(hWnd);
    }

private:
    std::mutex mutex_;
    std::unordered_map<HWND, CWnd*> objects_;
};

// Never destroyed: windows may still go while static objects are destroyed.
RoutedWindows& routedWindows() {
    static auto* windows = new RoutedWindows;
    return *windows;
}
} // namespace

CWnd::~CWnd() {
    // A routed window outliving its object must not call into freed memory.
    if (superProc_ != nullptr && m_hWnd != nullptr && IsWindow(m_hWnd))
        UnsubclassWindow();
}

void CWnd::Attach(HWND hWnd) {
    m_hWnd = hWnd;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    return hWnd;
}

bool CWnd::SubclassWindow(HWND hWnd) {
    if (hWnd == nullptr || superProc_ != nullptr || !routedWindows().add(hWnd, this))
        return false;
    superProc_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::RoutingProc)));
    if (superProc_ == nullptr) {
        routedWindows().remove(hWnd);
        return false;
    }
    m_hWnd = hWnd;
    return true;
}

bool CWnd::SubclassDlgItem(int id, const CWnd& parent) {
    return SubclassWindow(parent.GetDlgItem(id));
}

HWND CWnd::UnsubclassWindow() {
    if (superProc_ == nullptr)
        return nullptr;
    ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
    routedWindows().remove(m_hWnd);
    superProc_ = nullptr;
    return Detach();
}

LRESULT CALLBACK CWnd::RoutingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* self = routedWindows().find(hWnd);
    if (self == nullptr)
        return ::DefWindowProcA(hWnd, message, wParam, lParam);
    LRESULT result;
    {
        CurrentMessageScope scope(hWnd, message, wParam, lParam);
        result = self->WindowProc(message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The window is gone: put its procedure back and let the object go.
        if (self->superProc_ != nullptr)
            self->UnsubclassWindow();
        self->m_hWnd = nullptr;
        self->PostNcDestroy();
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::Default() {
    const MSG* current = AfxGetCurrentMessage();
    return DefWindowProc(current->message, current->wParam, current->lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (superProc_ != nullptr)
        return ::CallWindowProcA(superProc_, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

bool CWnd::OnCommand(WPARAM, LPARAM) {
    return false;
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnDestroy() {
    Default();
}

HWND CWnd::GetDlgItem(int id) const {
    return ::GetDlgItem(m_hWnd, id);
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

void CWnd::SetWindowText(const char* text) {
    ::SetWindowTextA(m_hWnd, text);
}

std::string CWnd::GetWindowText() const {
    std::string text(static_cast<size_t>(::GetWindowTextLengthA(m_hWnd)) + 1, '\0');
    const int n = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

void CWnd::SetDlgItemText(int id, const char* text) {
    ::SetDlgItemTextA(m_hWnd, id, text);
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd item;
    item.Attach(GetDlgItem(id));
    std::string text = item.GetWindowText();
    item.Detach();
    return text;
}

bool CWnd::EnableWindow(bool enable) {
    return ::EnableWindow(m_hWnd, enable) != FALSE;
}
bool CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd) != FALSE;
}
bool CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command) != FALSE;
}
bool CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd) != FALSE;
}
bool CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd) != FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

bool CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam) != FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
    return ::SetTimer(m_hWnd, id, elapseMs, nullptr);
}

bool CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id) != FALSE;
}

RECT CWnd::GetWindowRect() const {
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    return rect;
}

RECT CWnd::GetClientRect() const {
    RECT rect{};
    ::GetClientRect(m_hWnd, &rect);
    return rect;
}

bool CWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint) != FALSE;
}

bool CWnd::SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags) != FALSE;
}

void CWnd::Invalidate(bool erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

HICON CWnd::SetIcon(HICON icon, bool big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HMENU CWnd::GetSystemMenu(bool revert) const {
    return ::GetSystemMenu(m_hWnd, revert);
}

bool CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return false;
    return ::DestroyWindow(m_hWnd) != FALSE;
}
