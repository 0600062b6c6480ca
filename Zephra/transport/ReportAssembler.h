#pragma once

#include "HArray.h"

#include <cstdint>

// Reads this long or longer are dropped whole.
inline constexpr uint32_t longestRead = 100;

// The byte count of a read that is delivered: none when the read returned
// nothing usable (too long, longer than a report, or the device is closing).
inline uint32_t acceptedReadLength(uint32_t count, int32_t reportLength, bool open) {
    if (!open || count >= longestRead || reportLength < 0 ||
        count > static_cast<uint32_t>(reportLength))
        return 0;
    return count;
}

// Reassembles whole input reports from the bytes of successive reads: bytes
// are neither lost nor reordered between reads, and each report holds the
// reportLength bytes read most recently.
class ReportAssembler {
public:
    explicit ReportAssembler(int32_t reportLength) : assembly_(reportLength) {}

    // Takes one read's bytes; calls deliver(HArray&) for each report completed.
    template <class Deliver>
    void add(const unsigned char* bytes, uint32_t count, Deliver&& deliver) {
        for (uint32_t i = 0; i < count; ++i) {
            assembly_.data[fill_++] = bytes[i];
            if (fill_ == assembly_.length) {
                deliver(assembly_);
                fill_ = 0;
            }
        }
    }

    int32_t fill() const { return fill_; }

private:
    HArray assembly_;
    int32_t fill_ = 0;
};
