#include "ZephraApp.h"

// The one application object; the framework's WinMain runs it.
CZephraApp theApp;
