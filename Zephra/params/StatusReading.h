#pragma once

#include "ParamTable.h"

#include <cstdint>

// Everything a status report says, as plain values. The texts they are shown
// with are made where they are shown (StatusTexts.h). The members are ordered
// to pack into 40 bytes: serve keeps a day of readings at one a second.
struct StatusReading {
    float inputVoltage = 0; // volts, after the single-precision voltage rule
    float ignitionVoltage = 0;
    float rail3V3 = 0;
    float rail5V = 0;
    float rail12V = 0;
    int8_t temperature = 0; // degrees Celsius
    int8_t state = 0;       // supply state
    unsigned char voltageFlags = 0;
    unsigned char statusFlags1 = 0;
    unsigned char timerFlags = 0;
    unsigned char statusFlags2 = 0;
    unsigned char inputFlags = 0;
    unsigned char outputFlags = 0;
    uint8_t mode = 0;   // operating mode
    bool valid = false; // true: the values come from a whole status report
    int firmwareMajor = 0;
    int firmwareMinor = 0;
};

// Decodes a status report: byte 0 must be 0x21 and at least 24 bytes present.
// A firmware major version of 2 or more installs the second scale set
// (useFirmware2Scales) before the voltages are scaled, so they already use it.
// Anything else gives a reading with valid false and changes nothing.
StatusReading decodeStatus(const unsigned char* bytes, int length);

// The same decoding with the voltages in a given scale set; changes no table.
StatusReading decodeStatus(const unsigned char* bytes, int length, ScaleSet scales);

// The voltage rule: the factor rounded to single precision times the raw byte,
// the product rounded to single precision.
float scaleVoltage(unsigned char raw, double factor);
