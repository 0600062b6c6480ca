#pragma once

#include "HIDDescriptor.h"
#include "HList.h"
#include "SupplyIdentity.h"

#include <cstdint>
#include <string>

// Finds HID device interfaces: the one that matches an identity, or the one a
// person picks from a printed list. The inventory and the diagnostics go to
// standard output, or, for a caller that decides where they go, are appended
// to the text it hands over.
class HIDDevices {
public:
    static constexpr uint16_t zephraVendorId = supplyVendorId;
    static constexpr int modeListing = 1;
    static constexpr int modeMatching = 2;

    HIDDevices() = default;
    explicit HIDDevices(std::string& diagnostics) : diagnostics_(&diagnostics) {}
    virtual ~HIDDevices() = default;

    // The single present interface of the supply's vendor with this product id,
    // both strings and 24-byte reports; with a null manufacturer, the
    // interface chosen by number on standard input. Null when there is none
    // or more than one. The caller owns the result.
    HIDDescriptor* find(const char* manufacturer, const char* product, uint16_t productId);

    // Appends a new descriptor to `target` for each matching interface
    // (modeMatching) or for each interface whose attributes can be read, with
    // a printed inventory (any other mode). The list's owner takes them over.
    void enumerate(HList& target, int mode, const char* manufacturer, const char* product,
                   uint16_t vendorId, uint16_t productId);

private:
    std::string* diagnostics_ = nullptr; // null: standard output
};
