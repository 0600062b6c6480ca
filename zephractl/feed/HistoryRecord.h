#pragma once

#include "HistoryRing.h"
#include "RecordFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A history point as the history file keeps it: what /api/history and the
// chart show of it, 30 bytes, little-endian.
//   0  int64    time, Unix milliseconds
//   8  uint8    1: a supply answered (the values below count), 0: none did
//   9  int8     temperature, degrees Celsius
//  10  float32  input, ignition, 3.3 V, 5 V and 12 V rail volts (IEEE 754 bits)
inline constexpr uint32_t historyRecordSize = 30;

// The file's records: kind "history", version 1, historyRecordSize bytes.
RecordFormat historyRecordFormat();

std::string encodeHistoryRecord(const HistoryPoint& point);
// The point a record holds; none for a record of another size or connection byte.
std::optional<HistoryPoint> decodeHistoryRecord(std::string_view record);
