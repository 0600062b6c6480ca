/*
 * Runs the whole program inside InitInstance: it prepares the common controls and the settings
 * key, then runs the main dialog modally under a hidden frame.
 */
#include "CZephraTrayApp.h"

#include "CZephraTrayDlg.h"

#include <commctrl.h>

namespace {

constexpr char frameClassName[] = "ZephraTrayFrame";

HWND createHiddenFrame(HINSTANCE instance) {
    WNDCLASSA frameClass{};
    frameClass.lpfnWndProc = &::DefWindowProcA;
    frameClass.hInstance = instance;
    frameClass.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    frameClass.lpszClassName = frameClassName;
    ::RegisterClassA(&frameClass);
    return ::CreateWindowExA(0, frameClassName, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             instance, nullptr);
}

} // namespace

bool CZephraTrayApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    // This must come before the main window is constructed, because its popup reads the settings
    // in its constructor.
    SetRegistryKey("Quellbright");

    CWnd frame;
    frame.Attach(createHiddenFrame(m_hInstance));
    {
        // The inner block destroys the dialog object and its popup before the frame, which is the
        // popup's parent, is destroyed.
        CZephraTrayDlg mainWindow(&frame);
        m_pMainWnd = &mainWindow;
        mainWindow.DoModal();
        m_pMainWnd = nullptr;
    }
    ::DestroyWindow(frame.Detach());
    // No message loop of our own: the program ends here.
    return false;
}
