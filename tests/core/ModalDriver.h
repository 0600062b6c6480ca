#pragma once

#include <windows.h>

#include <functional>

// Runs steps while a modal dialog of this thread is up: the steps run from a
// timer inside the dialog's message loop, then the dialog is left to end
// (the steps end it themselves, e.g. with a click on OK).
void whileModal(std::function<void()> steps, UINT delayMs = 200);

// A click on a dialog's button, as the button sends it.
void clickButton(HWND dialog, int id);

// Runs the window messages of this thread for a while.
void pumpMessages(DWORD milliseconds);

// A hidden top-level window like the tray monitor's frame.
HWND createHiddenFrame();

// A folder of its own made the current directory for a test; removed after.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    void write(const char* name, const char* content) const;

private:
    char m_previous[MAX_PATH] = {};
    char m_path[MAX_PATH] = {};
};
