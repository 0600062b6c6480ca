#pragma once

#include "ParamTable.h"
#include "SupplyEvents.h"

#include <atomic>
#include <optional>

// One session with one supply: turns each message its link queues into an
// event, once, and keeps the session's scale set. The set starts as the
// first; a status report of firmware 2 or later switches it for the rest of
// the session, before that report's voltages are scaled. Nothing global is
// read or changed, so sessions on several threads do not meet. read() may be
// called from more than one thread of the same session.
class SupplyReports {
public:
    // The event a message is; none for a message shorter than a report, of
    // another kind, or starting with 0xFF without being the link's
    // disconnect message.
    std::optional<SupplyEvent> read(const unsigned char* bytes, int length);

    // What conversions of this supply's values take (paramRow).
    ScaleSet scaleSet() const { return scales_; }

private:
    std::atomic<ScaleSet> scales_{ScaleSet::first};
};
