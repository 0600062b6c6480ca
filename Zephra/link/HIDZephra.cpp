#include "HIDZephra.h"

#include "HIDPort.h"
#include "ParamBytes.h"

#include <utility>

HIDZephra::HIDZephra(HIDPort* device, std::function<void(HIDZephra&)> onQueued,
                     std::function<void(HIDZephra&)> onTick)
    : HIDInterface(device), onQueued_(std::move(onQueued)), onTick_(std::move(onTick)) {
    bindDevice();
}

HIDZephra::~HIDZephra() {
    unbindDevice();
    if (messages.lock().lock()) {
        for (void* item = messages.first(); item != nullptr; item = messages.first()) {
            messages.remove(item);
            delete static_cast<HArray*>(item);
        }
        messages.lock().unlock();
    }
}

void HIDZephra::onReport(HArray& report) {
    auto* copy = new HArray;
    copy->assign(report.length, report.data);
    enqueue(copy);
}

void HIDZephra::onDisconnect() {
    auto* message = new HArray(supplyReportLength);
    message->data[0] = kindDisconnect;
    message->data[1] = 0x01;
    enqueue(message);
}

void HIDZephra::onTick() {
    if (onTick_)
        onTick_(*this);
}

void HIDZephra::enqueue(HArray* message) {
    if (!messages.append(message)) {
        delete message; // the report is lost, as when the queue cannot be locked
        return;
    }
    if (onQueued_)
        onQueued_(*this);
}

HArray* HIDZephra::takeMessage() {
    if (!messages.lock().lock())
        return nullptr;
    auto* message = static_cast<HArray*>(messages.first());
    if (message != nullptr)
        messages.remove(message);
    messages.lock().unlock();
    return message;
}

void HIDZephra::sendCommand(unsigned char command, uint32_t count, const int* arguments) {
    // The longest report the supply takes; a longer message never reaches the device.
    if (count >= static_cast<uint32_t>(supplyReportLength))
        return;
    HArray message(static_cast<int32_t>(count) + 1);
    message.data[0] = command;
    for (uint32_t i = 0; i < count; ++i)
        message.data[i + 1] = static_cast<unsigned char>(arguments[i] & 0xFF);
    send(message);
}

void HIDZephra::sendParameter(unsigned char index, unsigned char size, bool isWrite,
                              unsigned char high, unsigned char low) {
    if (!isWrite) {
        const int arguments[] = {parameterRead, index, size};
        sendCommand(commandParameter, 3, arguments);
        return;
    }
    const ParamBytes value = ParamBytes::ofNumber(size, high, low);
    const int arguments[] = {parameterWrite, index, size, value.first(), value.second()};
    sendCommand(commandParameter, 5, arguments);
}

void HIDZephra::send(const HArray& message) {
    if (!writeLock.lock())
        return;
    if (device != nullptr)
        device->write(message);
    writeLock.unlock();
}
