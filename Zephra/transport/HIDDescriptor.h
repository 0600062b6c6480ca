#pragma once

#include "hidplatform/HIDPlatform.h"

#include <cstdint>

// Identity, device path and capability record of one HID device interface.
class HIDDescriptor {
public:
    static constexpr int textSize = 256;

    HIDDescriptor() = default;
    virtual ~HIDDescriptor();

    HIDDescriptor(const HIDDescriptor&) = delete;
    HIDDescriptor& operator=(const HIDDescriptor&) = delete;

    // Takes over a copy of the interface detail record of `size` bytes.
    void setDetail(const unsigned char* detail, int32_t size);
    // The device path inside the detail record; empty when there is none.
    const char* path() const;

    char manufacturer[textSize] = {};
    char product[textSize] = {};
    uint16_t vendorId = 0xFFFF;
    uint16_t productId = 0xFFFF;
    unsigned char* devicePath = nullptr; // the whole detail record
    int32_t detailSize = 0;
    hidplatform::Capabilities capabilities{};
};
