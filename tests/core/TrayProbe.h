#pragma once

#include <windows.h>

#include <optional>

// What the tray monitor left behind, seen from outside: a setting in its
// profile section, and whether its notification-area icon is present.
std::optional<int> storedTraySetting(const char* settingsKey, const char* name);
bool trayHasIcon(HWND owner);
// A top-level window by class and title, of the given process or of any (0).
HWND findWindow(DWORD processId, const char* className, const char* title);
