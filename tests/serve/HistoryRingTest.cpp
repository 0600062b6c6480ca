#include "HistoryRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// What this test program takes from the heap, so that the ring's own figure
// can be held against what it really allocates.
std::atomic<size_t> heapBytes{0};
} // namespace

void* operator new(size_t size) {
    heapBytes += size;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}

namespace {
HistoryPoint point(int64_t timeMs, float volts, bool connected = true) {
    HistoryPoint p;
    p.timeMs = timeMs;
    p.reading.valid = connected;
    if (connected) {
        p.reading.inputVoltage = volts;
        p.reading.rail12V = 12.0f;
        p.reading.temperature = 40;
    }
    return p;
}
} // namespace

TEST(HistoryRing, StaysInItsMemoryAfterMorePointsThanItHolds) {
    const size_t before = heapBytes;
    HistoryRing ring(86400);
    const size_t allocated = heapBytes - before;
    const size_t bytes = ring.memoryBytes();
    EXPECT_EQ(bytes, allocated) << "the figure serve prints is what the ring allocated";
    EXPECT_LE(bytes, size_t{4} << 20) << "a day at one point a second fits in 4 MiB";
    for (int64_t t = 0; t < 3 * 86400 + 17; ++t)
        ring.push(point(t * 1000, static_cast<float>(t % 100)));
    EXPECT_EQ(heapBytes - before, allocated) << "pushing allocates nothing";
    EXPECT_EQ(ring.size(), 86400u);
    EXPECT_EQ(ring.memoryBytes(), bytes);
    const auto all = ring.query(0, 100000);
    ASSERT_EQ(all.size(), 86400u);
    EXPECT_EQ(all.front().timeMs, (2 * 86400 + 17) * 1000);
    EXPECT_EQ(all.back().timeMs, (3 * 86400 + 16) * 1000);
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ(all[i].timeMs, all[i - 1].timeMs + 1000);
}

TEST(HistoryRing, GivesThePointsSinceATime) {
    HistoryRing ring(10);
    for (int64_t t = 1; t <= 25; ++t)
        ring.push(point(t * 1000, 12.0f));
    const auto since = ring.query(20500, 100);
    ASSERT_EQ(since.size(), 5u);
    EXPECT_EQ(since.front().timeMs, 21000);
    EXPECT_TRUE(ring.query(26000, 100).empty());
    EXPECT_EQ(ring.query(0, 100).size(), 10u);
    EXPECT_TRUE(ring.query(0, 0).empty());
}

TEST(HistoryRing, ThinsToTheAskedCountKeepingMeansAndGaps) {
    HistoryRing ring(1000);
    // 100 buckets of 10: bucket 3 has no supply at all, bucket 5 half of the time.
    for (int64_t i = 0; i < 1000; ++i) {
        const int64_t bucket = i / 10;
        const bool connected = bucket != 3 && !(bucket == 5 && i % 2 == 0);
        ring.push(point(i * 1000, static_cast<float>(bucket == 5 ? 14.0 : 12.0 + (i % 10) * 0.1),
                        connected));
    }
    const auto thin = ring.query(0, 100);
    ASSERT_EQ(thin.size(), 100u);
    EXPECT_EQ(thin.back().timeMs, 999000) << "the newest point ends the last bucket";
    EXPECT_EQ(thin[0].timeMs, 9000);
    EXPECT_NEAR(thin[0].reading.inputVoltage, 12.45, 1e-4);
    EXPECT_FALSE(thin[3].reading.valid) << "a bucket without a supply stays a gap";
    EXPECT_TRUE(thin[5].reading.valid);
    EXPECT_FLOAT_EQ(thin[5].reading.inputVoltage, 14.0f)
        << "only connected points count in the mean";
    EXPECT_EQ(thin[5].reading.temperature, 40);
}
