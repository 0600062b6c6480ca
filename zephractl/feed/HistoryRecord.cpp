#include "HistoryRecord.h"

#include <bit>

namespace {
void putBytes(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t getBytes(std::string_view in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}
} // namespace

RecordFormat historyRecordFormat() {
    return {"history", 1, historyRecordSize};
}

std::string encodeHistoryRecord(const HistoryPoint& point) {
    const StatusReading& reading = point.reading;
    std::string out;
    out.reserve(historyRecordSize);
    putBytes(out, static_cast<uint64_t>(point.timeMs), 8);
    putBytes(out, reading.valid ? 1 : 0, 1);
    putBytes(out, static_cast<uint8_t>(reading.valid ? reading.temperature : 0), 1);
    for (float volts : {reading.inputVoltage, reading.ignitionVoltage, reading.rail3V3,
                        reading.rail5V, reading.rail12V})
        putBytes(out, reading.valid ? std::bit_cast<uint32_t>(volts) : 0, 4);
    return out;
}

std::optional<HistoryPoint> decodeHistoryRecord(std::string_view record) {
    if (record.size() != historyRecordSize || getBytes(record, 8, 1) > 1)
        return std::nullopt;
    HistoryPoint point;
    point.timeMs = static_cast<int64_t>(getBytes(record, 0, 8));
    StatusReading& reading = point.reading;
    reading.valid = getBytes(record, 8, 1) == 1;
    if (!reading.valid)
        return point;
    reading.temperature = static_cast<int8_t>(getBytes(record, 9, 1));
    float* const volts[] = {&reading.inputVoltage, &reading.ignitionVoltage, &reading.rail3V3,
                            &reading.rail5V, &reading.rail12V};
    for (size_t i = 0; i < 5; ++i)
        *volts[i] = std::bit_cast<float>(static_cast<uint32_t>(getBytes(record, 10 + 4 * i, 4)));
    return point;
}
