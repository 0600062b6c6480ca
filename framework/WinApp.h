#pragma once

#include "Wnd.h"

#include <string>

// The application object. Each program defines one global instance of a class
// derived from it; the framework's WinMain runs its InitInstance and, when
// that returns true, its message loop.
class CWinApp {
public:
    // appName null: the program's file name without extension.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();

    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Start-up; false ends the program without a message loop.
    virtual bool InitInstance() { return true; }
    // The message loop; returns the exit code of WM_QUIT.
    virtual int Run();
    // Last call before the program ends; its result is the exit code when
    // InitInstance returned false.
    virtual int ExitInstance() { return 0; }

    // Profile functions over HKCU\Software\<company>\<profile name>\<section>,
    // the profile name being the application name. Until SetRegistryKey is
    // called there is no store: reads give the default and writes fail.
    void SetRegistryKey(const char* company);
    void SetRegistryKey(UINT companyStringId);
    int GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    bool WriteProfileInt(const char* section, const char* entry, int value);

    HICON LoadIcon(UINT id) const;

    HINSTANCE m_hInstance;
    std::string m_strAppName;
    std::string m_strRegistryKey;
    std::string m_strProfileName;
    CWnd* m_pMainWnd = nullptr;
    const char* m_lpCmdLine = "";
    int m_nCmdShow = SW_SHOWNORMAL;

private:
    std::string sectionKeyPath(const char* section) const;
};

// The application object (the most recently constructed one), or null.
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Where dialogs, strings and icons are loaded from: the program's module.
HINSTANCE AfxGetResourceHandle();

// A string resource of the program; empty when it has none with this id.
std::string AfxLoadString(UINT id);

// A modal message box owned by the main window (or the active window), with
// the application name as caption. Without an icon in type, an OK box shows
// the exclamation icon.
int AfxMessageBox(const char* text, UINT type = MB_OK);
int AfxMessageBox(UINT stringId, UINT type = MB_OK);

// What the framework's WinMain runs.
int AfxWinMain(HINSTANCE instance, LPSTR commandLine, int showCommand);
