/*
 * Keeps one message record for each thread; every scope holds a copy of the one before it, so
 * scopes must end in reverse order.
 */
#include "CurrentMessage.h"

namespace {
thread_local MSG currentMessage{};
}

MSG* AfxGetCurrentMessage() {
    return &currentMessage;
}

CurrentMessageScope::CurrentMessageScope(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    : saved_(currentMessage) {
    currentMessage.hwnd = hWnd;
    currentMessage.message = message;
    currentMessage.wParam = wParam;
    currentMessage.lParam = lParam;
    currentMessage.time = static_cast<DWORD>(GetMessageTime());
    const DWORD position = GetMessagePos();
    // The cast keeps the sign: left of the primary monitor, 0xFFF6 is -10, not 65526.
    currentMessage.pt.x = static_cast<short>(LOWORD(position));
    currentMessage.pt.y = static_cast<short>(HIWORD(position));
}

CurrentMessageScope::~CurrentMessageScope() {
    currentMessage = saved_;
}
