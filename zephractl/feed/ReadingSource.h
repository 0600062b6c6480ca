#pragma once

#include "PowerStatus.h"
#include "StatusReading.h"
#include "SupplyEvents.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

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

// Where the live view gets its readings. poll() returns the supply's next
// status report, within an interval and a request's timeout (about two
// seconds); while no supply is open it reports none at once.
class ReadingSource {
public:
    virtual ~ReadingSource() = default;
    virtual SourcePoll poll() = 0;
};
