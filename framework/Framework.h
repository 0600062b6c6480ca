#pragma once

// The application framework of the Zephra programs: application object,
// windows and dialogs with virtual message handlers, data exchange, profile
// functions, Windows Sockets start-up and the per-thread message record.
#include "ComboBox.h"
#include "CurrentMessage.h"
#include "DataExchange.h"
#include "Dialog.h"
#include "Sockets.h"
#include "WinApp.h"
#include "Wnd.h"
