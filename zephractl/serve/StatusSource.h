#pragma once

#include "PowerStatus.h"
#include "StatusReading.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The supply's own status history (report 0x32): 22 one-byte samples and the
// position (2 to 23, as on the wire) of the one it marks.
struct SupplyHistory {
    int markedPosition = 0;
    std::array<uint8_t, 22> entries{};
};

// One poll of the supply.
struct SourcePoll {
    bool connected = false; // false: no supply answered; status is not valid
    StatusReading status;
    // A status history that arrived since the previous poll.
    std::optional<SupplyHistory> history;
    std::string device; // the path of the supply that answered
    // The supply's USB strings (while connected).
    std::string manufacturer;
    std::string product;
    // The stored limits, once they were read after the supply was opened.
    std::optional<SupplyLimits> limits;
};

// Where the live view gets its readings. poll() asks the supply for one
// status report and returns within about a second; while no supply is open it
// searches for one (not more often than it is polled) and reports none.
class StatusSource {
public:
    virtual ~StatusSource() = default;
    virtual SourcePoll poll() = 0;
};
