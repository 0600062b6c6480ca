#pragma once

#include "Framework.h"

// The programmer's application object: prepares the platform, runs the main
// window modally and ends the program when it closes.
class CZephraApp : public CWinApp {
public:
    bool InitInstance() override;
};
