#pragma once

#include "SupplyIdentity.h"

// Kinds of the messages the link queues, by byte 0: the supply's reports and
// the link's own disconnect message. Every message is one report long
// (supplyReportLength); shorter buffers are not decoded.
enum : unsigned char {
    kindStatusReport = 0x21,
    kindParameterReply = 0x31,
    kindStatusHistory = 0x32,
    kindDisconnect = 0xFF,
};
