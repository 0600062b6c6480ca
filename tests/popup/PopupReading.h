/*
 * Builds readings for the popup tests from plain numbers; the five voltages share one type, so
 * swapped arguments compile unnoticed, and other fields stay as default construction leaves them.
 */
#pragma once

#include "StatusReading.h"

#include <cstdint>

// A reading with the six values the popup shows.
inline StatusReading popupReading(float input, float ignition, float rail3V3, float rail5V,
                                  float rail12V, int8_t celsius) {
    StatusReading reading;
    reading.inputVoltage = input;
    reading.ignitionVoltage = ignition;
    reading.rail3V3 = rail3V3;
    reading.rail5V = rail5V;
    reading.rail12V = rail12V;
    reading.temperature = celsius;
    return reading;
}
