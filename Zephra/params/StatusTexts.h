#pragma once

#include "StatusReading.h"

#include <string>

// The texts a status reading is shown with, as the programmer shows them;
// zephractl and NUT show the same texts.

// A voltage with two decimals, exact halves away from zero: 11.23, 1.13.
std::string voltageText(float volts);

// A flag byte as eight characters, '1' for a set bit, bit 7 first: 0xA5 gives 10100101.
std::string flagText(unsigned char flags);

// "%02d" of a signed number, as temperature, state and mode are shown: 07, -5, 12, 200.
std::string twoDigitText(int value);

// The programmer's caption: "Zephra ver: 2.1 mode: 03".
std::string captionText(const StatusReading& reading);
