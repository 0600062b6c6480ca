#pragma once

#include "ParamTable.h"
#include "StatusReading.h"

#include <cstdint>

// The ignition as the caller judged it by the supply's stored ignition limits;
// unknown until those limits are known.
enum class IgnitionInput { unknown, on, off };

// One reading as the battery rules take it. Time is the caller's, in
// milliseconds; a clock that goes back restarts each rule.
struct PowerSample {
    int64_t timeMs = 0;
    bool connected = false; // false: no supply answered; the figures below mean nothing
    IgnitionInput ignition = IgnitionInput::unknown;
    double inputVoltage = 0; // volts: the vehicle's battery as the supply measured it
    int temperature = 0;     // degrees Celsius
    int mode = -1;           // operating mode from the status report, 0 to 7
};

// The sample of a decoded status report; an invalid reading is not connected.
PowerSample powerSample(int64_t timeMs, const StatusReading& reading, IgnitionInput ignition);

// The step in which the supply measures its input voltage, in volts, for the
// scale set of its firmware: 0.1123 V in the first set, 0.1552 V in the second.
double inputVoltageStep(ScaleSet scales);
