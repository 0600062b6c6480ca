#include "HistoryRing.h"

#include <algorithm>

HistoryRing::HistoryRing(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {
    // Allocated once, written as points come: the pages of a day that has not
    // been read yet stay untouched and take no memory.
    points_.reserve(capacity_);
}

void HistoryRing::push(const HistoryPoint& point) {
    if (points_.size() < capacity_)
        points_.push_back(point);
    else
        points_[next_] = point;
    next_ = (next_ + 1) % capacity_;
    size_ = std::min(size_ + 1, capacity_);
}

const HistoryPoint& HistoryRing::at(size_t age) const {
    const size_t oldest = (next_ + capacity_ - size_) % capacity_;
    return points_[(oldest + age) % capacity_];
}

namespace {
HistoryPoint meanOf(const std::vector<const HistoryPoint*>& bucket) {
    HistoryPoint mean;
    mean.timeMs = bucket.back()->timeMs;
    double input = 0, ignition = 0, r3 = 0, r5 = 0, r12 = 0, temperature = 0;
    int connected = 0;
    for (const HistoryPoint* point : bucket) {
        const StatusReading& reading = point->reading;
        if (!reading.valid)
            continue;
        ++connected;
        mean.reading = reading;
        input += reading.inputVoltage;
        ignition += reading.ignitionVoltage;
        r3 += reading.rail3V3;
        r5 += reading.rail5V;
        r12 += reading.rail12V;
        temperature += reading.temperature;
    }
    if (connected == 0)
        return mean;
    mean.reading.inputVoltage = static_cast<float>(input / connected);
    mean.reading.ignitionVoltage = static_cast<float>(ignition / connected);
    mean.reading.rail3V3 = static_cast<float>(r3 / connected);
    mean.reading.rail5V = static_cast<float>(r5 / connected);
    mean.reading.rail12V = static_cast<float>(r12 / connected);
    mean.reading.temperature =
        static_cast<int8_t>(temperature / connected + (temperature < 0 ? -0.5 : 0.5));
    return mean;
}
} // namespace

std::vector<HistoryPoint> HistoryRing::query(int64_t sinceMs, size_t maxPoints) const {
    std::vector<HistoryPoint> result;
    if (maxPoints == 0)
        return result;
    // Points are pushed in time order: find the first one at or after sinceMs.
    size_t low = 0, high = size_;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (at(middle).timeMs < sinceMs)
            low = middle + 1;
        else
            high = middle;
    }
    const size_t count = size_ - low;
    if (count <= maxPoints) {
        result.reserve(count);
        for (size_t age = low; age < size_; ++age)
            result.push_back(at(age));
        return result;
    }
    // Buckets are even slices of the time from the first point to the newest,
    // so a stretch without points (serve was not running) takes its share of
    // them. Where the points around such a stretch are more than two slices
    // apart, a gap goes between them; a shorter one is a missed poll or two.
    const int64_t first = at(low).timeMs;
    const double span = static_cast<double>(at(size_ - 1).timeMs - first);
    const auto sliceOf = [&](int64_t timeMs) {
        const double slice =
            span > 0 ? (timeMs - first) * static_cast<double>(maxPoints) / span : 0;
        return std::clamp<double>(slice, 0, static_cast<double>(maxPoints - 1));
    };
    result.reserve(maxPoints);
    std::vector<const HistoryPoint*> bucket;
    size_t slice = 0;
    for (size_t age = low; age < size_; ++age) {
        const HistoryPoint& point = at(age);
        // Times that go back (a clock set back) stay in the slice they fall back into.
        const size_t pointSlice = std::max(slice, static_cast<size_t>(sliceOf(point.timeMs)));
        if (!bucket.empty() && pointSlice != slice) {
            result.push_back(meanOf(bucket));
            bucket.clear();
            const int64_t before = result.back().timeMs;
            if (pointSlice > slice + 1 &&
                static_cast<double>(point.timeMs - before) * static_cast<double>(maxPoints) >
                    2 * span) {
                HistoryPoint gap; // takes one of the empty slices between them
                gap.timeMs = before + (point.timeMs - before) / 2;
                result.push_back(gap);
            }
        }
        slice = pointSlice;
        bucket.push_back(&point);
    }
    result.push_back(meanOf(bucket));
    return result;
}
