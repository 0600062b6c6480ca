/*
 * Creates the hidden windows that the tray tests hook and logs two kinds of message in one global
 * vector, which each new TrayTestWindows object empties.
 */
#include "TrayTestWindows.h"

std::vector<RecordedMessage> notifyWindowMessages;

namespace {

LRESULT CALLBACK NotifyProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Other messages stay out of the log, so tests can compare its exact size.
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

} // namespace

TrayTestWindows::TrayTestWindows() {
    registerClasses();
    frame = ::CreateWindowExA(0, "ZephraTrayTestFrame", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), nullptr);
    // The frame is passed as the owner of this popup, so it has to exist first.
    notify = ::CreateWindowExA(0, "ZephraTrayTestNotify", "ZephraTrayTest", WS_POPUP, 0, 0, 10, 10,
                               frame, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    notifyWindowMessages.clear();
}

TrayTestWindows::~TrayTestWindows() {
    // Destroying an owner also destroys the windows it owns, so the owned one goes first and both
    // handles are checked.
    if (::IsWindow(notify))
        ::DestroyWindow(notify);
    if (::IsWindow(frame))
        ::DestroyWindow(frame);
}
