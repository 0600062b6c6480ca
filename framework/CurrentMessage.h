#pragma once

#include <windows.h>

// The per-thread record of the message being handled: window, message,
// parameters, time and cursor position. The framework's window procedures fill
// it while they dispatch a message and put the previous record back afterwards,
// so a handler (or Default()) always sees its own message, also when handlers
// nest through SendMessage.
MSG* AfxGetCurrentMessage();

// Fills the record for the scope of one dispatch and restores the previous
// record when the scope ends. Hooks that route messages themselves use it too.
class CurrentMessageScope {
public:
    CurrentMessageScope(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    ~CurrentMessageScope();

    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;

private:
    MSG saved_;
};
