#include "StatusReading.h"
#include "MessageKinds.h"
#include "ParamTable.h"

namespace {
// Rows whose factors scale the voltages of a status report.
constexpr int inputVoltageRow = 4;
constexpr int ignitionVoltageRow = 0;
constexpr int rail3V3Row = 12;
constexpr int rail5VRow = 10;
constexpr int rail12VRow = 8;

float rowVoltage(int row, unsigned char raw, ScaleSet scales) {
    return scaleVoltage(raw, paramRow(row, scales).factor);
}

bool isStatusReport(const unsigned char* bytes, int length) {
    return bytes != nullptr && length >= supplyReportLength && bytes[0] == kindStatusReport;
}
} // namespace

float scaleVoltage(unsigned char raw, double factor) {
    // The single-precision factor times a byte is exact in double, so the one
    // rounding of the product happens in the conversion back to float.
    const float singleFactor = static_cast<float>(factor);
    return static_cast<float>(static_cast<double>(singleFactor) * raw);
}

StatusReading decodeStatus(const unsigned char* bytes, int length) {
    if (isStatusReport(bytes, length) && scaleSetFor(bytes[23] >> 4) == ScaleSet::firmware2)
        useFirmware2Scales();
    return decodeStatus(bytes, length,
                        firmware2ScalesInUse() ? ScaleSet::firmware2 : ScaleSet::first);
}

StatusReading decodeStatus(const unsigned char* bytes, int length, ScaleSet scales) {
    StatusReading reading;
    if (!isStatusReport(bytes, length))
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
    reading.state = static_cast<int8_t>(bytes[10]);
    reading.statusFlags2 = bytes[11];
    reading.temperature = static_cast<int8_t>(bytes[12]);
    reading.inputFlags = bytes[14];
    reading.outputFlags = bytes[15];
    reading.mode = bytes[17];
    return reading;
}
