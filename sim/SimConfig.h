#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A scripted input (battery) and ignition voltage at a time after plug-in.
struct SimVoltagePoint {
    double atSeconds = 0;
    double inputVolts = 0;
    double ignitionVolts = 0;
};

// What one simulated supply looks like on the bus and how it misbehaves.
struct SimSupplyConfig {
    uint16_t vendorId = 0x04D8;
    uint16_t productId = 0x0002;
    uint16_t versionNumber = 0x0100;
    // UTF-16 strings; none means the device provides no such string.
    std::optional<std::u16string> manufacturer = u"TAVRIK INC";
    std::optional<std::u16string> product = u"ZEPHRA PSU";
    uint16_t inputReportLength = 24;
    uint16_t outputReportLength = 24;
    // Status-report byte 23: major version in the upper four bits.
    uint8_t firmware = 0x21;
    uint8_t mode = 3;
    int8_t state = 8;
    // The parameter store kept in this file (its 256 bytes as they are): read
    // when the supply is made, if it holds a store, and written again after
    // every parameter write and factory reset. Empty: kept in memory only.
    std::string storeFile;

    // Time from a request to its answer on the wire.
    uint32_t replyDelayMs = 2;
    // A status-history report now and then; 0 sends none.
    uint32_t historyIntervalMs = 5000;

    // Input and ignition voltages over time, straight lines between the points
    // and the last one held; empty: the battery drifts on its own.
    std::vector<SimVoltagePoint> voltageScript;

    // Faults.
    uint32_t openError = 0;        // every open of the device fails with this error
    bool attributesFail = false;   // the attribute query fails
    bool capabilitiesFail = false; // no preparsed data
    uint32_t writeError = 0;       // every write fails with this error
    uint32_t readChunk = 0;        // reads return input reports in pieces of this size
    int removeAfterMs = -1;        // the supply is unplugged this long after it is added
    // Writes are never taken: an overlapped one stays under way until it is
    // cancelled, its file is closed or the supply goes; a synchronous one
    // blocks until its file is closed or the supply goes.
    bool stallWrites = false;
};

// Faults of the walk over the bus's interfaces.
struct SimBusFaults {
    uint32_t openSetError = 0; // the interface set cannot be had
    int enumFailIndex = -1;    // fetching this interface fails with enumError
    uint32_t enumError = 31;
    int detailSizeFailIndex = -1; // the size query of this interface's detail fails
    int detailFailIndex = -1;     // fetching this interface's detail fails
    uint32_t detailError = 31;
};

// One report on the wire.
struct SimWireRecord {
    bool toDevice; // written by the host ("> ") or sent by the supply ("< ")
    int supplyId;
    std::vector<uint8_t> bytes;
};

// "> 81 00 ..." or "< 21 ...": the wire log's line for a record, without newline.
std::string simWireLine(const SimWireRecord& record);
