#pragma once

#include "ReportDecoder.h"
#include "PolledSource.h"
#include "SupplyIdentity.h"

// A supply that always answers the same reading, with the ignition on.
class FixedSource : public PolledSource {
public:
    SourcePoll poll() override {
        SourcePoll poll;
        unsigned char report[supplyReportLength] = {0x21, 0, 100, 90, 170, 128, 103, 0,
                                                    5,    0, 8,   0,  38,  0,   1,   15,
                                                    0,    3, 0,   0,  0,   0,   0,   0x21};
        poll.connected = true;
        poll.status = decodeStatus(report, supplyReportLength);
        poll.device = "sim:fixed";
        return poll;
    }
};
