#include "StatusReading.h"
#include "DecimalText.h"
#include "ParamTable.h"

#include <cstdio>

namespace {
// Rows whose factors scale the voltages of a status report.
constexpr int inputVoltageRow = 4;
constexpr int ignitionVoltageRow = 0;
constexpr int rail3V3Row = 12;
constexpr int rail5VRow = 10;
constexpr int rail12VRow = 8;

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

float rowVoltage(int row, unsigned char raw, ScaleSet scales) {
    return scaleVoltage(raw, paramRow(row, scales).factor);
}
} // namespace

float scaleVoltage(unsigned char raw, double factor) {
    // The single-precision factor times a byte is exact in double, so the one
    // rounding of the product happens in the conversion back to float.
    const float singleFactor = static_cast<float>(factor);
    return static_cast<float>(static_cast<double>(singleFactor) * raw);
}

std::string voltageText(float volts) {
    return formatTwoDecimals(volts);
}

std::string flagText(unsigned char flags) {
    std::string text(8, '0');
    for (int bit = 0; bit < 8; ++bit) {
        if (flags & (0x80 >> bit))
            text[bit] = '1';
    }
    return text;
}

StatusReading decodeStatus(const unsigned char* bytes, int length) {
    if (bytes != nullptr && length >= reportLength && bytes[0] == statusReportKind &&
        scaleSetFor(bytes[23] >> 4) == ScaleSet::firmware2)
        useFirmware2Scales();
    return decodeStatus(bytes, length,
                        firmware2ScalesInUse() ? ScaleSet::firmware2 : ScaleSet::first);
}

StatusReading decodeStatus(const unsigned char* bytes, int length, ScaleSet scales) {
    StatusReading reading;
    if (bytes == nullptr || length < reportLength || bytes[0] != statusReportKind)
        return reading;
    reading.valid = true;

    reading.firmwareMajor = bytes[23] >> 4;
    reading.firmwareMinor = bytes[23] & 0x0F;

    reading.inputVoltage = rowVoltage(inputVoltageRow, bytes[2], scales);
    reading.ignitionVoltage = rowVoltage(ignitionVoltageRow, bytes[3], scales);
    reading.rail3V3 = rowVoltage(rail3V3Row, bytes[4], scales);
    reading.rail5V = rowVoltage(rail5VRow, bytes[5], scales);
    reading.rail12V = rowVoltage(rail12VRow, bytes[6], scales);
    reading.voltageFlags = bytes[7];
    reading.statusFlags1 = bytes[8];
    reading.timerFlags = bytes[9];
    reading.state = static_cast<signed char>(bytes[10]);
    reading.statusFlags2 = bytes[11];
    reading.temperature = static_cast<signed char>(bytes[12]);
    reading.inputFlags = bytes[14];
    reading.outputFlags = bytes[15];
    reading.mode = bytes[17];

    reading.inputVoltageText = voltageText(reading.inputVoltage);
    reading.ignitionVoltageText = voltageText(reading.ignitionVoltage);
    reading.rail3V3Text = voltageText(reading.rail3V3);
    reading.rail5VText = voltageText(reading.rail5V);
    reading.rail12VText = voltageText(reading.rail12V);
    reading.temperatureText = twoDigits(reading.temperature);
    reading.stateText = twoDigits(reading.state);
    reading.voltageFlagsText = flagText(reading.voltageFlags);
    reading.statusFlags1Text = flagText(reading.statusFlags1);
    reading.timerFlagsText = flagText(reading.timerFlags);
    reading.statusFlags2Text = flagText(reading.statusFlags2);
    reading.inputFlagsText = flagText(reading.inputFlags);
    reading.outputFlagsText = flagText(reading.outputFlags);

    char caption[64];
    std::snprintf(caption, sizeof caption, "Zephra ver: %d.%d mode: %02d", reading.firmwareMajor,
                  reading.firmwareMinor, reading.mode);
    reading.caption = caption;
    return reading;
}
