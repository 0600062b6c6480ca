/*
 * Connects a link to its device by passing itself to the port's bind and unbind; with a null
 * device both steps do nothing.
 */
#include "HIDInterface.h"

#include "HIDPort.h"

HIDInterface::HIDInterface(HIDPort* device) : device(device) {}

void HIDInterface::bindDevice() {
    if (device != nullptr)
        device->bind(this);
}

HIDInterface::~HIDInterface() {
    unbindDevice();
}

void HIDInterface::unbindDevice() {
    if (device != nullptr)
        device->unbind(this);
}
