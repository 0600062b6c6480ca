#pragma once

#include "HArray.h"

class HIDPort;

// The protocol a device delivers to. Binds itself to the device on
// construction and unbinds on destruction.
class HIDInterface {
public:
    explicit HIDInterface(HIDPort* device);
    virtual ~HIDInterface();

    HIDInterface(const HIDInterface&) = delete;
    HIDInterface& operator=(const HIDInterface&) = delete;

    // One whole input report, still owned (and reused) by the device.
    virtual void onReport(HArray& report) = 0;
    // The device found itself gone during a write, on the writing thread.
    virtual void onDisconnect() = 0;

    HIDPort* device;

protected:
    // Stops deliveries to this link, waiting out one in progress. Derived
    // destructors call it before tearing down what deliveries use.
    void unbindDevice();
};
