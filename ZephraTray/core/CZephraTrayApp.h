#pragma once

#include "WinApp.h"

// The tray monitor's application object: runs the hidden main window
// modally under a hidden frame and ends the program when it returns.
class CZephraTrayApp : public CWinApp {
public:
    bool InitInstance() override;
};
