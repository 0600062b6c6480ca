#include "WinApp.h"

// The program entry of every program on this framework: it runs the global
// application object.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    return AfxWinMain(instance, commandLine, showCommand);
}
