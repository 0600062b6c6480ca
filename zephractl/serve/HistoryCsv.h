#pragma once

#include "HistoryRing.h"

#include <string>

// The serve log: one line per poll, a person's and a spreadsheet's CSV.
std::string historyCsvHeader();
// time (ISO 8601, UTC), connected (1/0), the five voltages with two decimals
// and the temperature; the value columns are empty while no supply answered.
std::string historyCsvLine(const HistoryPoint& point);
