#include "TrayProbe.h"

#include "ZephraTrayRes.h"

#include <shellapi.h>

std::optional<int> storedTraySetting(const char* settingsKey, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueA(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<int>(value);
}

// Modifying the icon with no changes succeeds only while it exists.
bool trayHasIcon(HWND owner) {
    NOTIFYICONDATAA probe{};
    probe.cbSize = NOTIFYICONDATAA_V3_SIZE;
    probe.hWnd = owner;
    probe.uID = ZEPHRA_TRAY_ICON_ID;
    return ::Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE;
}
