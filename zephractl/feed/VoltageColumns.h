#pragma once

#include "StatusReading.h"

#include <string>

// The five voltages of a reading, in the order every format lists them: the
// programmer's label, the key of the JSON and CSV column, and the Prometheus
// rail label (null for input and ignition).
struct VoltageColumn {
    const char* label;
    const char* key;
    const char* railLabel;
    float StatusReading::*volts;
};

inline constexpr VoltageColumn voltageColumns[] = {
    {"Voltage In", "input_volts", nullptr, &StatusReading::inputVoltage},
    {"Ignition", "ignition_volts", nullptr, &StatusReading::ignitionVoltage},
    {"Voltage 3V", "rail_3v3_volts", "3.3V", &StatusReading::rail3V3},
    {"Voltage 5V", "rail_5v_volts", "5V", &StatusReading::rail5V},
    {"Voltage 12V", "rail_12v_volts", "12V", &StatusReading::rail12V},
};

// The columns every CSV starts its reading with: their names, and the
// reading's values with two decimals.
std::string voltageCsvHeader();
std::string voltageCsvFields(const StatusReading& reading);
