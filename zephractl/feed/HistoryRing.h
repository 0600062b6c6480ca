#pragma once

#include "StatusReading.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One poll of the supply as the live view keeps it.
struct HistoryPoint {
    int64_t timeMs = 0;    // Unix time in milliseconds
    StatusReading reading; // valid false: no supply answered at that moment
};

// The latest points in memory allocated once, and touched only as they come:
// pushing more than the capacity overwrites the oldest.
class HistoryRing {
public:
    explicit HistoryRing(size_t capacity);

    void push(const HistoryPoint& point);
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // What the points take, fixed at construction.
    size_t memoryBytes() const { return points_.capacity() * sizeof(HistoryPoint); }

    // The points at or after sinceMs, oldest first, at most maxPoints of them.
    // More are thinned into buckets, maxPoints even slices of their time: a
    // bucket gives, at the time of its newest point, the mean voltages and
    // temperature of its points with a supply (the rest of the reading from
    // the newest of them), or a gap when none had one, so a chart keeps its
    // gaps. Between points more than two slices apart (nothing was read in
    // between) comes a gap as well.
    std::vector<HistoryPoint> query(int64_t sinceMs, size_t maxPoints) const;

private:
    const HistoryPoint& at(size_t age) const; // 0: the oldest kept

    size_t capacity_;
    std::vector<HistoryPoint> points_; // reserved for capacity_ points
    size_t next_ = 0;                  // where the next point goes
    size_t size_ = 0;
};
