#pragma once

#include <cstdint>

// The supply's measurements as of its latest status report.
struct MonitorSnapshot {
    float inputVoltage = 0;
    float ignitionVoltage = 0;
    float rail3V3 = 0;
    float rail5V = 0;
    float rail12V = 0;
    int8_t temperature = 0;
    uint8_t versionMajor = 0;
    uint8_t versionMinor = 0;
    uint8_t mode = 0;
};
