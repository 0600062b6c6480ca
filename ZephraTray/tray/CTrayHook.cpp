/*
 * Picks the icon's callback and the taskbar broadcast out of a hooked window's messages for the
 * owning icon, then passes every message down the chain, whatever the owner's handler returned.
 */
#include "CTrayHook.h"

#include "CTrayIcon.h"

namespace {
// Registered once, at program start.
const UINT taskbarCreated = ::RegisterWindowMessageA("TaskbarCreated");
} // namespace

UINT TaskbarCreatedMessage() {
    return taskbarCreated;
}

LRESULT CTrayHook::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const NOTIFYICONDATAA& record = m_pOwner->m_notifyData;
    if (message == record.uCallbackMessage && m_hWnd == record.hWnd)
        m_pOwner->HandleNotifyEvent(wParam, lParam);
    else if (message == taskbarCreated)
        m_pOwner->HandleTaskbarRestart();
    return CSubclassWnd::ProcessMessage(message, wParam, lParam);
}
