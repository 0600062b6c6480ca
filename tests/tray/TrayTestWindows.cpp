#include "TrayTestWindows.h"

#include <shellapi.h>

std::vector<RecordedMessage> notifyWindowMessages;

namespace {

LRESULT CALLBACK NotifyProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER || message == WM_COMMAND)
        notifyWindowMessages.push_back({message, wParam, lParam});
    return ::DefWindowProcA(hWnd, message, wParam, lParam);
}

void registerClasses() {
    static bool done = false;
    if (done)
        return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &NotifyProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZephraTrayTestNotify";
    ::RegisterClassA(&windowClass);
    windowClass.lpfnWndProc = &::DefWindowProcA;
    windowClass.lpszClassName = "ZephraTrayTestFrame";
    ::RegisterClassA(&windowClass);
    done = true;
}

NOTIFYICONDATAA probeRecord(HWND hWnd, UINT id) {
    NOTIFYICONDATAA record{};
    record.cbSize = NOTIFYICONDATAA_V3_SIZE;
    record.hWnd = hWnd;
    record.uID = id;
    return record;
}

} // namespace

TrayTestWindows::TrayTestWindows() {
    registerClasses();
    frame = ::CreateWindowExA(0, "ZephraTrayTestFrame", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
    notify = ::CreateWindowExA(0, "ZephraTrayTestNotify", "ZephraTrayTest", WS_POPUP, 0, 0, 10, 10,
                               frame, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    notifyWindowMessages.clear();
}

TrayTestWindows::~TrayTestWindows() {
    if (::IsWindow(notify))
        ::DestroyWindow(notify);
    if (::IsWindow(frame))
        ::DestroyWindow(frame);
}

bool trayHasIcon(HWND hWnd, UINT id) {
    NOTIFYICONDATAA record = probeRecord(hWnd, id);
    return ::Shell_NotifyIconA(NIM_MODIFY, &record) != FALSE;
}

bool trayRemoveIcon(HWND hWnd, UINT id) {
    NOTIFYICONDATAA record = probeRecord(hWnd, id);
    return ::Shell_NotifyIconA(NIM_DELETE, &record) != FALSE;
}

void pumpMessages(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    MSG msg;
    while (::GetTickCount() - start < milliseconds) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(10);
    }
}
