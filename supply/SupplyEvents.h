#pragma once

#include "StatusReading.h"

#include <array>
#include <cstdint>
#include <variant>

// The supply's own status history (report 0x32): 22 one-byte samples and the
// position (2 to 23, as on the wire) of the one it marks.
struct SupplyHistory {
    int markedPosition = 0;
    std::array<uint8_t, 22> entries{};
};

// What one message of the link says, typed.
struct StatusEvent {
    StatusReading reading; // valid, in the session's scale set
};
struct ParameterValueEvent {
    unsigned char index; // low byte of the row's index
    unsigned char b1;    // the value bytes as formatParamValue takes them
    unsigned char b2;
};
struct HistoryEvent {
    SupplyHistory history;
};
// The link's disconnect message: the supply is gone.
struct GoneEvent {};

using SupplyEvent = std::variant<StatusEvent, ParameterValueEvent, HistoryEvent, GoneEvent>;
