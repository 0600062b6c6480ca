#include "CZephraTrayApp.h"

// The one application object of the tray monitor.
CZephraTrayApp theApp;
