#pragma once

#include "ParamTable.h"
#include "SupplyIdentity.h"

#include <string>

// A status report is this long; shorter buffers are not decoded.
inline constexpr int reportLength = supplyReportLength;
inline constexpr unsigned char statusReportKind = 0x21;

// Everything a status report says, in plain values and in the texts the
// programmer shows for them.
struct StatusReading {
    bool valid = false; // false: not a whole status report, nothing below is set

    float inputVoltage = 0; // volts, after the single-precision voltage rule
    float ignitionVoltage = 0;
    float rail3V3 = 0;
    float rail5V = 0;
    float rail12V = 0;
    int temperature = 0; // degrees Celsius, signed
    int state = 0;       // supply state, signed
    unsigned char voltageFlags = 0;
    unsigned char statusFlags1 = 0;
    unsigned char timerFlags = 0;
    unsigned char statusFlags2 = 0;
    unsigned char inputFlags = 0;
    unsigned char outputFlags = 0;
    int mode = 0; // operating mode, unsigned byte
    int firmwareMajor = 0;
    int firmwareMinor = 0;

    std::string inputVoltageText;
    std::string ignitionVoltageText;
    std::string rail3V3Text;
    std::string rail5VText;
    std::string rail12VText;
    std::string temperatureText; // "%02d": 07, -5
    std::string stateText;
    std::string voltageFlagsText; // eight '0'/'1' characters, bit 7 first
    std::string statusFlags1Text;
    std::string timerFlagsText;
    std::string statusFlags2Text;
    std::string inputFlagsText;
    std::string outputFlagsText;
    std::string caption; // "Zephra ver: 2.1 mode: 03"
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

// A voltage as the programmer writes it: two decimals, exact halves away from zero.
std::string voltageText(float volts);

// A flag byte as eight characters, '1' for a set bit, bit 7 first: 0xA5 gives 10100101.
std::string flagText(unsigned char flags);
