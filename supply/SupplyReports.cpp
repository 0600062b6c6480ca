/*
 * Sorts each message by its first byte and turns it into a typed event, remembering between calls
 * which scale set the status reports need.
 */
#include "SupplyReports.h"

#include "HIDZephra.h"
#include "ReportDecoder.h"

std::optional<SupplyEvent> SupplyReports::read(const unsigned char* bytes, int length) {
    // The fixed offsets read below, up to byte 23, rely on this check.
    if (bytes == nullptr || length < supplyReportLength)
        return std::nullopt;
    switch (bytes[0]) {
    case kindStatusReport:
        // Only the upper four bits count: 0x2A passes 2. Nothing sets scales_ back to the first
        // set.
        if (scaleSetFor(bytes[23] >> 4) == ScaleSet::firmware2)
            scales_ = ScaleSet::firmware2;
        return StatusEvent{decodeStatus(bytes, length, scales_)};
    case kindParameterReply:
        return ParameterValueEvent{bytes[2], bytes[4], bytes[5]};
    case kindStatusHistory: {
        HistoryEvent event;
        event.history.markedPosition = bytes[1];
        for (size_t i = 0; i < event.history.entries.size(); ++i)
            event.history.entries[i] = bytes[2 + i];
        return event;
    }
    case kindDisconnect:
        if (isDisconnectMessage(bytes, length))
            return GoneEvent{};
        return std::nullopt;
    }
    return std::nullopt;
}
