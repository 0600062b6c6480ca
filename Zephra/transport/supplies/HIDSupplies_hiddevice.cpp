// The supplies on the HID discovery and device code, whatever backend the
// platform seam has (win32 or the simulated bus).
#include "HIDSupplies.h"

#include "HIDDevice.h"
#include "HIDDevices.h"

namespace {

// Every matching descriptor of both product ids; the caller deletes them.
std::vector<HIDDescriptor*> matchingDescriptors() {
    std::vector<HIDDescriptor*> all;
    HIDDevices devices;
    for (uint16_t productId : supplyProductIds) {
        HList found;
        devices.enumerate(found, HIDDevices::modeMatching, supplyManufacturer, supplyProduct,
                          supplyVendorId, productId);
        for (void* item = found.first(); item != nullptr; item = found.next())
            all.push_back(static_cast<HIDDescriptor*>(item));
    }
    return all;
}

} // namespace

std::vector<SupplyInfo> findSupplies() {
    std::vector<SupplyInfo> supplies;
    for (HIDDescriptor* descriptor : matchingDescriptors()) {
        supplies.push_back({descriptor->path(), descriptor->vendorId, descriptor->productId,
                            descriptor->manufacturer, descriptor->product});
        delete descriptor;
    }
    return supplies;
}

std::unique_ptr<HIDPort> openSupply(const std::string& path, std::string& error,
                                    const HIDDeviceTiming& pacing) {
    HIDDescriptor* chosen = nullptr;
    for (HIDDescriptor* descriptor : matchingDescriptors()) {
        if (chosen == nullptr && path == descriptor->path())
            chosen = descriptor;
        else
            delete descriptor;
    }
    if (chosen == nullptr) {
        error = path + ": no supply at this path";
        return nullptr;
    }
    auto device = std::make_unique<HIDDevice>(chosen, pacing);
    if (!device->isConnected) {
        error = path + ": cannot be opened for reading and writing";
        return nullptr;
    }
    return device;
}
