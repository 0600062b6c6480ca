#pragma once

#include "HArray.h"
#include "ReportWindow.h"

// Incoming message kinds, by byte 0.
inline constexpr unsigned char parameterReplyKind = 0x31;
inline constexpr unsigned char statusHistoryKind = 0x32;
inline constexpr unsigned char disconnectKind = 0xFF;

// Decodes one queued message and applies it to the window: status report,
// parameter reply, status history or disconnect. Messages shorter than 24
// bytes and other kinds are ignored. The caller keeps and frees the message.
void decodeReport(const HArray& report, ReportWindow& window);
