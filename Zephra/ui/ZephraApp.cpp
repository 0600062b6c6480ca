#include "ZephraApp.h"

#include "ZephraDlg.h"
#include "resource.h"

#include <commctrl.h>

bool CZephraApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED);
        return false;
    }

    // The programmer stores no settings; the key only names its profile.
    SetRegistryKey("Local AppWizard-Generated Applications");

    CZephraDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;

    // The program ends here instead of running a message loop.
    return false;
}
