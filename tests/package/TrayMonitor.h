#pragma once

// ZephraTray.exe as the package tests run it: started in a folder or from a
// shortcut, watched through its hidden main window, tray icon and popup,
// ended through its menu command "Exit". Its settings in the registry.
#include "PackageProbe.h"

#include <optional>
#include <string>

inline constexpr char traySettingsRoot[] = "Software\\Quellbright\\ZephraTray";
inline constexpr char traySettingsKey[] = "Software\\Quellbright\\ZephraTray\\ZephraTray";

std::optional<DWORD> traySetting(const char* name);
void setTraySetting(const char* name, DWORD value);
void clearTraySetting(const char* name);

class TrayMonitor {
public:
    // ZephraTray.exe of the folder, with the folder as its working folder.
    static TrayMonitor startIn(const std::string& folder);
    // The shortcut opened as the shell opens it (Start menu, logon).
    static TrayMonitor startFromShortcut(const std::string& link);

    // Up once its icon is in the notification area and its popup is shown,
    // the last steps of its start-up.
    bool waitUntilUp(DWORD milliseconds);
    std::optional<SIZE> popupSize() const;
    const Program& program() const { return m_program; }
    // Posts "Exit" to the main window; the exit code once it has ended.
    std::optional<DWORD> exitFromMenu(DWORD milliseconds);

private:
    bool up() const;

    Program m_program;
    HWND m_main = nullptr;
    HWND m_popup = nullptr;
};
