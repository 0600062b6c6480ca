#pragma once

#include "CSubclassWnd.h"

class CTrayIcon;

// A hook through which the tray icon sees its windows' messages: the icon's
// callback on the notification window and the "TaskbarCreated" broadcast.
class CTrayHook : public CSubclassWnd {
public:
    explicit CTrayHook(CTrayIcon* owner) : m_pOwner(owner) {}

    LRESULT ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    CTrayIcon* m_pOwner;
};

// The broadcast the shell sends when the taskbar has been (re)created.
UINT TaskbarCreatedMessage();
