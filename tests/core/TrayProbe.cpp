/*
 * Looks at the tray monitor through system calls alone, so it works for a window in this process
 * or in another. Icons are addressed by owner window and id, settings by registry path, and
 * windows by enumerating the top-level ones until one matches.
 */
#include "TrayProbe.h"

#include <shellapi.h>

#include <string>

namespace {

struct WindowSearch {
    DWORD processId;
    const char* className;
    const char* title;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    // Longer names are cut to fit, so a title of more than 127 characters can never match.
    char className[64] = {}, title[128] = {};
    ::GetClassNameA(window, className, sizeof className);
    ::GetWindowTextA(window, title, sizeof title);
    if ((search->processId == 0 || processId == search->processId) &&
        std::string(className) == search->className && std::string(title) == search->title) {
        search->found = window;
        // Ends the enumeration at the first match; TRUE goes on to the next window.
        return FALSE;
    }
    return TRUE;
}

// Leaves uFlags at 0, so a modify with this record changes nothing about the icon.
NOTIFYICONDATAA probeRecord(HWND owner, UINT id) {
    NOTIFYICONDATAA record{};
    record.cbSize = NOTIFYICONDATAA_V3_SIZE;
    record.hWnd = owner;
    record.uID = id;
    return record;
}

} // namespace

HWND findWindow(DWORD processId, const char* className, const char* title) {
    WindowSearch search{processId, className, title, nullptr};
    ::EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<int> storedTraySetting(const char* settingsKey, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value that is missing or not a DWORD is reported as absent.
    if (::RegGetValueA(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_DWORD, nullptr, &value,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return static_cast<int>(value);
}

bool trayHasIcon(HWND owner, UINT id) {
    NOTIFYICONDATAA record = probeRecord(owner, id);
    return ::Shell_NotifyIconA(NIM_MODIFY, &record) != FALSE;
}

bool trayRemoveIcon(HWND owner, UINT id) {
    NOTIFYICONDATAA record = probeRecord(owner, id);
    return ::Shell_NotifyIconA(NIM_DELETE, &record) != FALSE;
}
