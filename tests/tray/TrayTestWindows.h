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
