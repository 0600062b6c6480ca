#pragma once

#include "Framework.h"

// The about box, opened from the main window's system menu.
class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};
