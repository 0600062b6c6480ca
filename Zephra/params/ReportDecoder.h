#pragma once

#include "HArray.h"
#include "ReportWindow.h"

// The link's disconnect message: 24 bytes or more, byte 0 = 0xFF, byte 1 = 0x01.
bool isDisconnectMessage(const unsigned char* bytes, int length);

// Decodes one queued message and applies it to the window: status report,
// parameter reply, status history or disconnect. Messages shorter than 24
// bytes and other kinds are ignored. The caller keeps and frees the message.
void decodeReport(const HArray& report, ReportWindow& window);
