#pragma once

#include "PowerStatus.h"
#include "ShutdownCountdown.h"
#include "StatusReading.h"
#include "SupplyEvents.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the supply said at one reading. A snapshot of the feed holds it as the
// source gave it (moved, not copied), with what the feed derives from it.
struct SupplyReading {
    bool connected = false; // false: no supply answered; status is not valid
    StatusReading status;
    std::string device; // the path of the supply that answered
    // The supply's USB strings (while connected).
    std::string manufacturer;
    std::string product;
    // The stored limits, once they were read after the supply was opened.
    std::optional<SupplyLimits> limits;
    // The stored off-delay and hard-off of each mode, as far as read.
    ModeTimers timers;
};

// A reading as a source hands it to the feed.
struct SourcePoll : SupplyReading {
    // A status history that arrived since the previous poll.
    std::optional<SupplyHistory> history;
};

// Where the feed gets its readings. start() hands each new reading of the
// supply to deliver, on the source's own threads and one at a time, and a
// poll that is not connected when the supply is gone and while none is found;
// stop() returns once deliver is no longer called.
class ReadingSource {
public:
    using Deliver = std::function<void(SourcePoll)>;
    virtual ~ReadingSource() = default;
    // Readings about once an interval.
    virtual void start(std::chrono::milliseconds interval, Deliver deliver) = 0;
    virtual void stop() = 0;
    // Readings every `every` for `lasting` from now, where the source can
    // (a start of the engine is over in a second or two).
    virtual void askFaster(std::chrono::milliseconds every, std::chrono::milliseconds lasting) {
        (void)every;
        (void)lasting;
    }
};
