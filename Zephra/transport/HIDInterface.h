#pragma once

#include "HArray.h"

class HIDPort;

// The protocol a device delivers to. A derived class binds itself to the
// device at the end of its constructor (bindDevice) and unbinds on
// destruction: a link bound before it is fully built could be handed a
// report by the device's reader while its queue does not exist yet.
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
    // The device's periodic tick (when its timing asks for one), on the reader thread.
    virtual void onTick() {}

    HIDPort* device;

protected:
    // Makes the device deliver to this link from now on.
    void bindDevice();
    // Stops deliveries to this link, waiting out one in progress. Derived
    // destructors call it before tearing down what deliveries use.
    void unbindDevice();
};
