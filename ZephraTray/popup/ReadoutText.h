#pragma once

#include "SkinLayout.h"
#include "StatusReading.h"

#include <array>
#include <cstdint>
#include <string>

// The ten texts of the read-out and what they are drawn with.

enum class TextStyle { label, value };

struct ReadoutText {
    std::string text;
    SkinPoint position;
    TextStyle style;
};

inline constexpr int readoutTextCount = 10;

// "%.02fV": two decimals and the letter V; an exact half rounds away from zero
// so that every C library prints the same.
std::string voltsText(float volts);

// "%d°C" with the degree sign as the single Windows-1252 byte 0xB0.
std::string temperatureText(int8_t celsius);

// The texts in drawing order: label and value of the input voltage, of the
// ignition voltage, the rails label and the three rails, then temperature.
// Only those six values of the reading are shown.
std::array<ReadoutText, readoutTextCount> readoutTexts(const SkinLayout& skin,
                                                       const StatusReading& reading);
