#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One second of the supply as the live view keeps it.
struct HistoryPoint {
    int64_t timeMs = 0; // Unix time in milliseconds
    float inputVoltage = 0;
    float ignitionVoltage = 0;
    float rail3V3 = 0;
    float rail5V = 0;
    float rail12V = 0;
    int8_t temperature = 0;
    bool connected = false; // false: no supply at that moment, the values mean nothing
};

// The latest points in memory allocated once: pushing more than the capacity
// overwrites the oldest.
class HistoryRing {
public:
    explicit HistoryRing(size_t capacity);

    void push(const HistoryPoint& point);
    size_t size() const { return size_; }
    size_t capacity() const { return points_.size(); }
    // What the points take, fixed at construction.
    size_t memoryBytes() const { return points_.capacity() * sizeof(HistoryPoint); }

    // The points at or after sinceMs, oldest first, at most maxPoints of them.
    // More are thinned into maxPoints buckets of consecutive points: a bucket
    // gives the mean of its connected points at the time of its newest point,
    // or a gap when none was connected, so a chart of it keeps its gaps.
    std::vector<HistoryPoint> query(int64_t sinceMs, size_t maxPoints) const;

private:
    const HistoryPoint& at(size_t age) const; // 0: the oldest kept

    std::vector<HistoryPoint> points_;
    size_t next_ = 0; // where the next point goes
    size_t size_ = 0;
};
