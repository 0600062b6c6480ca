#pragma once

#include <cstdint>
#include <string>

// Unix milliseconds as ISO 8601 UTC with milliseconds: 2026-12-16T03:04:05.678Z.
std::string isoTimeText(int64_t unixMs);
