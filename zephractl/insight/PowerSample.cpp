#include "PowerSample.h"

PowerSample powerSample(int64_t timeMs, const StatusReading& reading, IgnitionInput ignition) {
    PowerSample sample;
    sample.timeMs = timeMs;
    sample.connected = reading.valid;
    if (!reading.valid)
        return sample;
    sample.ignition = ignition;
    sample.inputVoltage = reading.inputVoltage;
    sample.temperature = reading.temperature;
    sample.mode = reading.mode;
    return sample;
}

double inputVoltageStep(ScaleSet scales) {
    // The limit rows on the input share the factor the status report's input uses.
    return paramRow(paramRowNamed("Min. VIN voltage while all rails ON"), scales).factor;
}
