#include "IsoTime.h"

#include <gtest/gtest.h>

// Timestamps of watch lines, the live view's history and backup files.
TEST(IsoTime, UtcTextsToTheMillisecondOrTheSecond) {
    const struct {
        int64_t unixMs;
        const char* withMilliseconds;
        const char* toTheSecond;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        {1797390245678, "2026-12-16T03:04:05.678Z", "2026-12-16T03:04:05Z"},
        {1797390245999, "2026-12-16T03:04:05.999Z", "2026-12-16T03:04:05Z"}, // not rounded up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unixMs);
        EXPECT_EQ(isoTimeText(c.unixMs), c.withMilliseconds);
        EXPECT_EQ(isoTimeText(c.unixMs, false), c.toTheSecond);
    }
}
