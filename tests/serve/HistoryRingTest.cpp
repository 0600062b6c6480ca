#include "HistoryRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <random>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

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

#ifdef __linux__
namespace {
// This process's resident memory, from /proc, read without the heap that
// the test counts.
size_t residentBytes() {
    char text[128] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd < 0)
        return 0;
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long total = 0, resident = 0;
    if (got <= 0 || std::sscanf(text, "%lu %lu", &total, &resident) != 2)
        return 0;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
} // namespace
#endif

TEST(HistoryRing, StaysInItsMemoryAfterMorePointsThanItHolds) {
    const size_t before = heapBytes;
#ifdef __linux__
    const size_t residentBefore = residentBytes();
#endif
    HistoryRing ring(86400);
    const size_t allocated = heapBytes - before;
#ifdef __linux__
    // The day's points take memory as they come, not when the ring is made.
    EXPECT_LT(residentBytes() - residentBefore, size_t{1} << 20);
#endif
    const size_t bytes = ring.memoryBytes();
    EXPECT_EQ(bytes, allocated) << "the figure serve prints is what the ring allocated";
    EXPECT_LE(bytes, size_t{4} << 20) << "a day at one point a second fits in 4 MiB";
    for (int64_t t = 0; t < 3 * 86400 + 17; ++t)
        ring.push(point(t * 1000, static_cast<float>(t % 100)));
    EXPECT_EQ(heapBytes - before, allocated) << "pushing allocates nothing";
#ifdef __linux__
    EXPECT_GE(residentBytes() - residentBefore, allocated * 3 / 4) << "a full ring is resident";
#endif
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
    // Of 25 points the last ten, 16000 to 25000 ms, survive; from 20500 on that leaves 21000 to
    // 25000.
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
    // The mean of 12.0, 12.1 up to 12.9.
    EXPECT_NEAR(thin[0].reading.inputVoltage, 12.45, 1e-4);
    EXPECT_FALSE(thin[3].reading.valid) << "a bucket without a supply stays a gap";
    EXPECT_TRUE(thin[5].reading.valid);
    // Five of the ten points are connected, all at 14 V; counting the others as 0 would give 7.
    EXPECT_FLOAT_EQ(thin[5].reading.inputVoltage, 14.0f)
        << "only connected points count in the mean";
    EXPECT_EQ(thin[5].reading.temperature, 40);
}

// A restart leaves hours without points; a chart thinned to its width must
// break its line there, not join the last point before to the first after.
TEST(HistoryRing, ThinningKeepsABreakWhereNothingWasRead) {
    HistoryRing ring(10000);
    const int64_t off = 6 * 3600 * 1000; // six hours without serve
    for (int64_t i = 0; i < 3600; ++i)
        ring.push(point(i * 1000, 12.5f));
    for (int64_t i = 0; i < 3600; ++i)
        ring.push(point(3600 * 1000 + off + i * 1000, 13.5f));
    const auto thin = ring.query(0, 800);
    ASSERT_LE(thin.size(), 800u);
    size_t breaks = 0;
    for (size_t i = 1; i < thin.size(); ++i) {
        ASSERT_LT(thin[i - 1].timeMs, thin[i].timeMs) << "in time order at " << i;
        if (thin[i - 1].reading.valid && thin[i].reading.valid) {
            EXPECT_LT(thin[i].timeMs - thin[i - 1].timeMs, off / 2)
                << "a line drawn across the time off at " << i;
        }
        breaks += thin[i].reading.valid ? 0 : 1;
    }
    EXPECT_EQ(breaks, 1u);
    // An even share of the buckets for each hour: the time off takes its part.
    EXPECT_LT(thin.size(), 250u);
    EXPECT_FLOAT_EQ(thin.front().reading.inputVoltage, 12.5f);
    EXPECT_FLOAT_EQ(thin.back().reading.inputVoltage, 13.5f);
}

// Polls come about once an interval, never exactly: buckets about as wide as
// the interval must not turn a late poll into a break.
TEST(HistoryRing, ThinningMakesNoBreakOfALatePoll) {
    for (const size_t maxPoints : {999u, 1000u, 1200u, 3000u}) {
        HistoryRing ring(5000);
        std::mt19937 random(7);
        std::uniform_int_distribution<int64_t> jitter(-300, 300);
        for (int64_t i = 0; i < 3001; ++i)
            ring.push(point(1000000 + i * 1000 + jitter(random), 12.0f));
        const auto thin = ring.query(0, maxPoints);
        ASSERT_LE(thin.size(), maxPoints);
        for (const HistoryPoint& p : thin)
            ASSERT_TRUE(p.reading.valid) << "a break at " << p.timeMs << " of " << maxPoints;
    }
}
