// The supplies on the HID discovery and device code, whatever backend the
// platform seam has (win32 or the simulated bus).
#include "HIDSupplies.h"

#include "HIDDevice.h"
#include "HIDDevices.h"

namespace {

// Every matching descriptor of both product ids; the caller deletes them.
std::vector<HIDDescriptor*> matchingDescriptors(std::string& diagnostics) {
    std::vector<HIDDescriptor*> all;
    HIDDevices devices(diagnostics);
    for (uint16_t productId : supplyProductIds) {
        HList found;
        devices.enumerate(found, HIDDevices::modeMatching, supplyManufacturer, supplyProduct,
                          supplyVendorId, productId);
        for (void* item = found.first(); item != nullptr; item = found.next())
            all.push_back(static_cast<HIDDescriptor*>(item));
    }
    return all;
}

// The search's lines joined for a one-line message.
std::string oneLine(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    for (char& c : text) {
        if (c == '\n')
            c = ';';
    }
    return text;
}

} // namespace

std::vector<SupplyInfo> findSupplies(std::string& diagnostics) {
    std::vector<SupplyInfo> supplies;
    for (HIDDescriptor* descriptor : matchingDescriptors(diagnostics)) {
        supplies.push_back({descriptor->path(), descriptor->vendorId, descriptor->productId,
                            descriptor->manufacturer, descriptor->product});
        delete descriptor;
    }
    return supplies;
}

std::unique_ptr<HIDPort> openSupply(const std::string& path, std::string& error,
                                    const HIDDeviceTiming& pacing) {
    HIDDescriptor* chosen = nullptr;
    std::string diagnostics;
    for (HIDDescriptor* descriptor : matchingDescriptors(diagnostics)) {
        if (chosen == nullptr && path == descriptor->path())
            chosen = descriptor;
        else
            delete descriptor;
    }
    if (chosen == nullptr) {
        error = path + ": no supply at this path";
        if (!diagnostics.empty())
            error += " (the search said: " + oneLine(diagnostics) + ")";
        return nullptr;
    }
    auto device = std::make_unique<HIDDevice>(chosen, pacing);
    if (!device->isConnected) {
        error = path + ": cannot be opened for reading and writing";
        return nullptr;
    }
    return device;
}
