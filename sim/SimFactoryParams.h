#pragma once

#include <array>
#include <cstdint>

// The supply's own factory settings, independent of the programmer's table.
// Voltage settings are kept in volts and stored with the scale of the
// firmware; everything else is kept raw.
enum class SimScale { raw, input, rail12, rail5, rail3 };

struct SimFactoryParam {
    uint8_t index;
    uint8_t size;
    SimScale scale;
    double value;
};

// Volts per raw unit for a scale under a firmware version byte.
double simScaleFactor(SimScale scale, uint8_t firmware);

// The parameter memory after a reset: 256 bytes, two-byte values high byte
// first, unused bytes 0xFF.
std::array<uint8_t, 256> simFactoryStore(uint8_t firmware);
