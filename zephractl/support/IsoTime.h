#pragma once

#include <cstdint>
#include <string>

// The wall clock now, in Unix milliseconds.
int64_t unixTimeMs();
// Unix milliseconds as ISO 8601 UTC, with milliseconds (2026-12-16T03:04:05.678Z)
// or to the second (2026-12-16T03:04:05Z).
std::string isoTimeText(int64_t unixMs, bool withMilliseconds = true);
