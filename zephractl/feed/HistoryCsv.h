#pragma once

#include "HistoryRing.h"
#include "Snapshot.h"

#include <string>

// The serve log: one line per poll. Its columns are the first seven of
// `watch --csv` (same names, same texts), as far as the history keeps a
// reading: time (ISO 8601, UTC), the five voltages with two decimals and the
// temperature. A poll that found no supply has the time and empty fields.
std::string historyCsvHeader();
std::string historyCsvLine(const HistoryPoint& point);
// A snapshot's line, rendered once (Rendering::csvLine).
const std::string& historyCsvLine(const LiveSample& sample);
