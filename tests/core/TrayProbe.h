#pragma once

#include <windows.h>

#include "ZephraTrayRes.h"

#include <optional>

// What the tray monitor left behind, seen from outside: a setting in its
// profile section, and whether its notification-area icon is present.
std::optional<int> storedTraySetting(const char* settingsKey, const char* name);
// Whether the notification area holds the icon (owner, id): a modify that
// changes nothing succeeds exactly for an icon that is there.
bool trayHasIcon(HWND owner, UINT id = ZEPHRA_TRAY_ICON_ID);
// Removes the icon behind the owner's back, as a taskbar that goes away does.
bool trayRemoveIcon(HWND owner, UINT id = ZEPHRA_TRAY_ICON_ID);
// A top-level window by class and title, of the given process or of any (0).
HWND findWindow(DWORD processId, const char* className, const char* title);
