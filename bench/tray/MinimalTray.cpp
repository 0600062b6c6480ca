// The yardstick of the tray monitor's benchmark: a program that only puts an
// icon into the notification area and ticks once a second.
#include <windows.h>

#include <shellapi.h>

namespace {

constexpr UINT iconId = 1;

// The tick is taken and does nothing, so the timer costs only the wake-up and the dispatch.
LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        return 0;
    // The quit message ends the loop in WinMain, which then removes the icon.
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcA(hWnd, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "ZephraMinimalTray";
    ::RegisterClassA(&windowClass);
    // The window is never shown: it has no WS_VISIBLE style and exists to own the icon and the
    // timer.
    HWND window = ::CreateWindowExA(0, "ZephraMinimalTray", "MinimalTray", WS_OVERLAPPEDWINDOW,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;

    NOTIFYICONDATAA icon{};
    icon.cbSize = NOTIFYICONDATAA_V3_SIZE;
    icon.hWnd = window;
    icon.uID = iconId;
    // Only the members named by these flags are read. Mouse events on the icon arrive as WM_USER
    // and fall through to the default procedure.
    icon.uFlags = NIF_ICON | NIF_MESSAGE;
    icon.uCallbackMessage = WM_USER;
    icon.hIcon = ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512)); // IDI_APPLICATION
    ::Shell_NotifyIconA(NIM_ADD, &icon);
    ::SetTimer(window, 1, 1000, nullptr);

    MSG msg;
    // GetMessage returns 0 for the quit message and -1 on an error; both end the loop.
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    ::Shell_NotifyIconA(NIM_DELETE, &icon);
    return 0;
}
