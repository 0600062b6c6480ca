#pragma once

#include <windows.h>

#include <vector>

// A hidden frame and a hidden notification window owned by it, as the tray
// monitor has them; the notification window records what reaches it.
struct TrayTestWindows {
    TrayTestWindows();
    ~TrayTestWindows();

    HWND frame = nullptr;
    HWND notify = nullptr;
};

struct RecordedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages of the kinds WM_USER and WM_COMMAND that reached the notification
// window's own procedure.
extern std::vector<RecordedMessage> notifyWindowMessages;

// Whether the notification area holds the icon (window, id): a modify that
// changes nothing succeeds exactly for an icon that is there.
bool trayHasIcon(HWND hWnd, UINT id);
// Removes the icon behind the owner's back, as a taskbar that goes away does.
bool trayRemoveIcon(HWND hWnd, UINT id);

// Runs the window messages of this thread for a while.
void pumpMessages(DWORD milliseconds);
